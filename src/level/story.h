// Story Mode's state: the progress a profile made in each level set, kept
// in a file beside the profile, and the set being played.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "level/community.h"
#include "level/level_sets.h"

namespace media {
class Media;
}
struct ServerRequest;

struct LevelBest {
  int score = 0;
  float time = 0;             // seconds of play
};

struct SetProgress {
  int furthest = 0;                          // levels of the set reached beyond the first (0: the first only)
  std::map<std::string, LevelBest> best;     // by the level's name: cleared levels only
};

// Per set id. Written as text, one line a record:
//   "Shardfall progress 1"
//   "set" TAB id TAB furthest
//   "level" TAB id TAB level name TAB best score TAB best time (ms)
// Time Attack's best on default.lvl is kept the same way, as the one level
// kTimeAttackLevel of the set kTimeAttackSet; files from before it was kept
// simply have no such records.
struct StoryProgress {
  std::map<std::string, SetProgress> sets;

  // The level at `index` was cleared with `score` in `time`: the furthest
  // reached moves past it, and its best score and time keep the better of
  // old and new (each on its own).
  void cleared(const std::string& setId, const std::string& level, int index, int score, float time);
  int furthest(const std::string& setId) const;
};

// No set of levels can take this id: the campaign is "campaign" and a
// player's set is its folder's path ("levels/mine").
inline constexpr const char* kTimeAttackSet = "time-attack";
inline constexpr const char* kTimeAttackLevel = "default";

std::string formatProgress(const StoryProgress& p);
// False, with the line at fault in `why`, when the text is no progress file
// this game wrote (cut, damaged, another kind of file).
bool parseProgress(std::string_view bytes, StoryProgress& out, std::string& why);

// A file kept beside the profile whose file is `profileFile`, named by
// `ending` ("anna.pro" and ".session" give "profiles\anna.session").
std::string profileSideFile(const std::string& profileFile, const std::string& ending);
// The progress file of the profile whose file is `profileFile` ("anna.pro"
// gives "profiles\anna.progress").
std::string progressPath(const std::string& profileFile);

enum class ProgressLoad { Fresh, Loaded, Damaged };
// Reads a profile's progress. No file: Fresh (nothing played yet). A file
// that cannot be read as progress is renamed to "<file>.bad" and play goes
// on from nothing: Damaged, the reason in `why`.
ProgressLoad loadProgress(media::Media& m, const std::string& path, StoryProgress& out, std::string& why);
// Writes it beside the old file and renames it over: a crash at any moment
// leaves the old file or the new one whole. False when it could not be
// written (the old file is then as it was).
bool saveProgress(media::Media& m, const std::string& path, const StoryProgress& p);

// The set being played in Story Mode.
struct StoryRun {
  bool active = false;
  LevelSet set;
  std::vector<int> order;     // the playable levels (indices into set.levels)
  int pos = 0;                // into order: the level being played
  int livesAtLevelStart = 10;
  int setScore = 0;           // the levels cleared so far in this run
  float setTime = 0;
  const SetLevel& level() const { return set.levels[static_cast<size_t>(order[static_cast<size_t>(pos)])]; }
  bool lastLevel() const { return pos + 1 >= static_cast<int>(order.size()); }
};

// The chooser's Community set: the server's list of shared levels (or,
// offline, the ones kept on this machine) and the requests it is waiting for.
struct CommunityBrowser {
  bool mostPlayed = false;                  // the order asked for: newest first, or most played
  std::vector<CommunityLevel> levels;       // the rows shown
  bool fromServer = false;                  // the rows are the server's list
  bool asked = false;                       // the list was asked for since the chooser opened
  std::string status;                       // a line about the server, or what was refused
  std::shared_ptr<ServerRequest> listing, fetching, withdrawing;
  CommunityLevel fetched;                   // what `fetching` downloads
  int scrollTop = 0;
  std::string confirmWithdraw;              // the level whose Withdraw was pressed once
  LevelSet playSet;                         // the level chosen to play, as a set of one
};

class TStory {
 public:
  CommunityBrowser community;
  std::vector<LevelSet> sets;                 // the chooser's, read when it opens
  StoryProgress progress;
  std::string progressFile;                   // of the profile it was loaded for ("" none)
  StoryRun run;
  // The level just cleared beat the profile's kept run of it: the recording
  // is kept as the new ghost in the next frame, when it holds the clearing one.
  bool ghostToKeep = false;
  // Why the last best run could not be kept ("" when it was, or none was
  // due): the completed screen says so.
  std::string ghostNotKept;
  int chosenSet = 0;                          // the chooser's set (index into sets)
};
