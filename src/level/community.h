// The community's levels kept on this machine: each one the game downloaded
// from the game server is levels/community/<id>.lvl, where <id> is its
// identity (levelIdentity of its bytes), with <id>.txt beside it holding its
// title and author, so the levels can be listed and played offline with
// the names they were shared under. Story Mode shows them as the
// "Community" set, never as a plain folder of levels.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "level/level_sets.h"

namespace media {
class Media;
}

// The folder's name under levels/, and its path.
inline constexpr const char* kCommunityFolderName = "community";
inline constexpr const char* kCommunityFolder = "levels/community";
// The set id that keeps the community levels' progress.
inline constexpr const char* kCommunitySetId = "levels/community";

struct CommunityLevel {
  std::string id{};               // the level's identity: what the server names it by
  std::string title{}, author{};
  int players = -1;               // as the server counts them; -1 unknown (offline)
  std::optional<double> best{};   // the best verified time, when there is one
  bool downloaded = false;        // kept in the community folder
};

// "levels/community/<id>.lvl"
std::string communityLevelPath(std::string_view id);

// An id the game could have given a level: levelIdentity's lower-case hex.
bool isLevelIdentity(std::string_view id);

// The levels kept in the folder, in title order: every <id>.lvl whose bytes
// still hash to <id>. A file that does not (changed by hand, cut short) is
// not listed: it is no longer the level the server shares.
std::vector<CommunityLevel> keptCommunityLevels(media::Media& m);

// Keeps a downloaded level: its bytes must hash to `level.id` and be a level
// the game can play, or nothing is written and `why` says what was wrong.
// False too when the files could not be written.
bool keepCommunityLevel(media::Media& m, const CommunityLevel& level, std::string_view bytes, std::string& why);

// The one-level set Story Mode plays a community level as.
LevelSet communityPlaySet(media::Media& m, const CommunityLevel& level);
