// The Multiplayer screen: a race against a ghost. On the left the level
// sets (Time Attack's level first) and the recordings in the data folder;
// on the right the chosen set's levels, each with the ghosts it can be
// raced against: the profile's own best run and, with the online
// highscores on, the world's best verified run; or the recordings, each
// raced on the level it was recorded on.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "level/level_sets.h"

class Game;

struct RaceChoice {
  enum What { None, Back, Race } what = None;
  enum Ghost { Own, World, File } ghost = Own;
  std::string levelPath;    // Own and World: the level to race on
  std::string levelTitle;   // what the HUD calls it ("Campaign, level 3")
  std::string ghostPath;    // Own: the kept run; File: the recording
};

// What the screen keeps while it is open.
struct RaceChooser {
  std::vector<LevelSet> sets;               // Time Attack's level first, then Story Mode's sets
  int chosenSet = 0;                        // into sets; sets.size(): the recordings
  int shownSet = 0;                         // the set the rows below were scrolled in
  int scrollTop = 0;                        // the first row shown
  std::vector<std::string> recordings;      // recordings offered, by path
  std::map<std::string, float> ownGhosts;   // the profile's kept runs: level name to time
  std::string ghostFolder;                  // where they are kept ("" no profile)
  // Per level path of the chosen set: its name in the online tables.
  std::map<std::string, std::string> levelNames;
  std::string status;                       // a line about the race being prepared, or why not
  bool busy = false;                        // a race is being prepared: the lists wait
};

// Reads the sets, the kept runs and the recordings afresh. `ghostFile`:
// the recording named on the command line, offered first ("" none).
void openRaceChooser(Game& g, RaceChooser& c, const std::string& ghostFile);
// One frame of the screen: draws it, and says what the player clicked.
RaceChoice updateRaceChooser(Game& g, RaceChooser& c);
