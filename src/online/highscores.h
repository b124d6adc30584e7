// The online highscores: the entry a completed level makes from the
// player's record, its upload, the download of a level's table and the
// drawing of that table. All of it sits behind the game's highscore switch
// (Game::highscoresEnabled): while it is off, every operation here returns at
// once, draws nothing and touches no network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/score_record.h"

class Game;

class THighscoreEntry : public TScoreRecord {
 public:
  // How long an upload keeps trying before it gives up.
  static constexpr uint32_t uploadLimitMs = 30000;
  // How long an upload rests between connection attempts to a server that
  // is not there.
  static constexpr uint32_t retryPauseMs = 500;

  explicit THighscoreEntry(Game& g) : TScoreRecord(g) {}
  std::string position;          // first column of a downloaded row
  std::string levelName;

  // Sends the entry to the server, connecting first when needed: 1 on
  // "Success". Holds the frame until the answer, the Escape key, or the
  // time limit; the connection stays open afterwards.
  int upload();
  // Takes the entry out of the game's highscore table.
  void removeFromTable();
};

// One downloaded row, "position,name,time", taken apart. The name cannot
// hold a comma, so the first two commas split the row; a row without them
// gives an empty position and name and the whole row is read as the time.
struct HighscoreRow {
  std::string position;
  std::string afterPosition;     // the row without its position
  std::string name;
  float time = 0;
};
HighscoreRow parseHighscoreRow(const std::string& row);

// Replaces the game's highscore table with the server's table for `level`
// (1 on success; a failed download keeps the old table). Needs an
// authorised connection: it never connects by itself.
int downloadHighscores(Game& g, const std::string& level);
// The table with the title "New highscore!" on a 500 x 500 sheet at
// (x, y + spacing).
void drawHighscores(Game& g, int x, int y, int spacing);
// A white sheet of 500 x `height` at (x, y) with the title, the column heads
// and as many rows as fit below them, kHighscoreRowSpacing apart, times as
// M:SS.ss. The row of `mine` (the player's entry, when given) is always
// among them, on a yellow band.
void drawHighscoreTable(Game& g, float x, float y, float height, const std::string& title,
                        const THighscoreEntry* mine = nullptr);
inline constexpr float kHighscoreFirstRow = 80;      // below the sheet's top
inline constexpr float kHighscoreRowSpacing = 16;
// Which rows of a table of `rows` a sheet with room for `fit` lines shows,
// in order: all that fit from the top, unless the player's row (`mine`, -1
// for none) lies below them; then it takes the last line, after a gap line
// (kHighscoreGap) that stands for the rows left out.
inline constexpr int kHighscoreGap = -1;
std::vector<int> highscoreRowsShown(int rows, int fit, int mine);
