// Levels by the set: the campaign compiled into the game and the player's
// own folders of levels, and each level's identity.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace media {
class Media;
}

// What names a level wherever its results are kept (the online highscores,
// the progress of a profile): the first 12 hex digits of the SHA-256 of the
// file's bytes, so the same level has the same name on every machine and a
// changed level is another level.
std::string levelIdentity(std::string_view bytes);
// The name the online tables know the level read from `path` by: its
// identity, except default.lvl while it holds the level the game ships,
// which keeps the name it has always had ("000001"). A default.lvl changed
// in the editor is another level, with a table of its own.
std::string onlineLevelName(media::Media& m, const std::string& path, std::string_view bytes);

struct SetLevel {
  std::string name;          // the file's name without ".lvl" ("03_ladder")
  std::string path;          // what the game reads ("levels\mine\03_ladder.lvl", "incbin::...")
  std::string problem;       // why it cannot be played ("line 4: shape id 0 is below 1"); empty: playable
};

struct LevelSet {
  std::string id;            // "campaign", or the folder's path ("levels/mine")
  std::string title;         // set.txt's first line, or the folder's name
  std::vector<SetLevel> levels;   // in name order, the unplayable ones among them
  // The levels that can be played, in order (indices into `levels`).
  std::vector<int> playable() const;
};

// Reads the level at `path` to know whether it can be played, with the
// level tool's words for why not.
SetLevel checkedSetLevel(media::Media& m, const std::string& name, const std::string& path);

// The folder of the player's sets, beside profiles/.
inline constexpr const char* kLevelSetsFolder = "levels";
// Where the campaign's files are embedded: "<this>NAME.lvl" and "<this>set.txt".
inline constexpr const char* kCampaignPrefix = "levels\\campaign\\";

// The shipped campaign, from the embedded files.
LevelSet campaignSet(media::Media& m);
// Every folder under `folder` that holds at least one .lvl file, in name
// order, but for the community's downloads under levels/ (community.h). A level that cannot be read is listed with its reason, never more.
std::vector<LevelSet> playerSets(media::Media& m, const std::string& folder = kLevelSetsFolder);
// The campaign first, then the player's sets.
std::vector<LevelSet> allLevelSets(media::Media& m);
