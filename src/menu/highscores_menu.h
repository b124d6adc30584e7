// The Highscores screen: for a level of a set (or Time Attack's
// default.lvl), the best time and score of every profile on this machine,
// and, with the online highscores on, the server's table of the same level.
// Nothing is uploaded from here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/states.h"
#include "level/story.h"

class Game;

// ---------------------------------------------------------------- this machine

// A profile on this machine with the progress read from its file.
struct ProfileScores {
  std::string name;
  std::string fileName;          // "anna.pro"
  StoryProgress progress;
};

// Every profile in "profiles" with its progress, in the profile screen's
// order. A progress file that cannot be read is left as it is on disk and
// its profile left out, with a line in the log; `skipped` counts them.
std::vector<ProfileScores> readAllScores(Game& g, int& skipped);

struct LocalScoreRow {
  std::string name;
  float time = 0;
  int score = 0;
  bool current = false;          // the profile playing now
};

// The best of each profile that cleared `level` of the set `setId`, ranked
// as the server ranks: time ascending, then score descending (then name,
// so equal results keep one order).
std::vector<LocalScoreRow> localTable(const std::vector<ProfileScores>& profiles, const std::string& currentFile,
                                      const std::string& setId, const std::string& level);

// ---------------------------------------------------------------- online

struct OnlineRow {
  std::string position, name;
  float time = 0;
};

struct OnlineFetch {
  enum Status { Idle, Loading, Ready, Failed } status = Idle;
  std::vector<OnlineRow> rows;   // Ready
  std::string message;           // Failed: what the player reads
};

// Where the screen gets a level's table from the server. start() asks for
// a level's table (forgetting any earlier question); poll(), once a frame,
// says how far it is. The screen draws whatever poll() returns, so a
// source that answers over many frames keeps the screen alive meanwhile.
class HighscoreSource {
 public:
  virtual ~HighscoreSource() = default;
  virtual void start(const std::string& levelId) = 0;
  virtual OnlineFetch poll() = 0;
};

// The game server's table, through the game's connection: the request
// advances while the screen draws, and is given up after a few seconds.
std::unique_ptr<HighscoreSource> serverHighscoreSource(Game& g);

inline constexpr const char* kServerNotResponding = "Server is not responding.";

// ---------------------------------------------------------------- the screen

struct HighscoreLevel {
  std::string title;             // as listed ("03_ladder", "default.lvl")
  std::string setId, level;      // where a profile's progress keeps its best
  std::string path;              // the file, for its identity
  std::string onlineId;          // the server's name for it, once known
};

struct HighscoreSet {
  std::string title;
  std::vector<HighscoreLevel> levels;
};

class THighscoresScreen {
 public:
  std::vector<HighscoreSet> sets;        // Time Attack first, then the level sets
  std::vector<ProfileScores> profiles;
  int skipped = 0;                       // profiles whose progress could not be read
  int chosenSet = 0, chosenLevel = 0;
  // The first row shown of each list that scrolls.
  int setsTop = 0, levelsTop = 0, localTop = 0, onlineTop = 0;
  std::vector<LocalScoreRow> local;      // of the chosen level

  std::unique_ptr<HighscoreSource> source;   // made on opening unless a test gave one
  OnlineFetch online;
  // The chosen level is asked for once it has stayed chosen a moment:
  // stepping through a list with the keys asks only for the last one.
  unsigned int chosenAt = 0;
  bool pending = false;

  HighscoreLevel* level();     // the chosen one; null when there is none
  void choose(int set, int level);
};

// Reads the sets and every profile's progress afresh and shows the screen
// ("highscores").
void openHighscores(Game& g);
// One frame of the screen: true when the player asked to go back.
bool updateHighscoresScreenFrame(Game& g);
// Its keys in the input step: Up/Down and Page Up/Page Down choose the
// level, Left/Right the set.
InputStep highscoresKeys(Game& g);

// Where the screen draws, for tests that click and read it.
namespace highscoresLayout {
inline constexpr float setsX = 20, setsY = 160, setsW = 200, setsH = 170;
inline constexpr float levelsX = 20, levelsY = 340, levelsW = 200, levelsH = 200;
inline constexpr float localX = 235, onlineX = 515, tableY = 160, tableW = 265, tableH = 380;
inline constexpr float firstSetY = 196, firstLevelY = 376, rowH = 18;
inline constexpr int setRows = 7, levelRows = 9;
inline constexpr float firstScoreY = 226, scoreRowH = 16;
inline constexpr int scoreRows = 19;
inline constexpr float backX = 400, backY = 565;
// How long a level stays chosen before its online table is asked for.
inline constexpr unsigned int askAfterMs = 250;
}  // namespace highscoresLayout
