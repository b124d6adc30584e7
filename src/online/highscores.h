// The online highscores: the entry a completed level makes from the
// player's record, its upload, the download of a level's table and the
// drawing of that table. All of it sits behind the game's highscore switch
// (Game::highscoresEnabled): while it is off, every operation here returns at
// once, draws nothing and touches no network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/score_record.h"
#include "online/server_client.h"

class Game;

class THighscoreEntry : public TScoreRecord {
 public:
  explicit THighscoreEntry(Game& g) : TScoreRecord(g) {}
  std::string position;          // first column of a downloaded row
  std::string levelName;
  // The completed screen's exchange for this entry: its upload, then the
  // level's table once the upload is in.
  ServerRequestPtr uploadRequest, tableRequest;
  // The game's recording up to the clearing of its level: a logged-in
  // player's run goes with it, for the server to replay.
  std::string recording;
  // Why the run is not sent at all ("" when it is): a tester's key or the
  // editor was used, or there is no recording to prove it.
  std::string staysLocal;
  bool verified = false;         // sent with its recording under the account
  bool exchangeBegun = false;
  // The run could not be sent now and waits in the outbox (shared with the
  // upload's answer, which may come after the entry is gone).
  std::shared_ptr<bool> keptInOutbox = std::make_shared<bool>(false);

  // Queues the entry's upload: with its recording under the logged-in
  // account ("!RUN"), else under the profile's name ("!PUT"). The server's
  // "Success" means it is stored. Null while the highscores are off, and
  // for a run that stays local.
  ServerRequestPtr upload();
  // Takes the entry out of the game's highscore table.
  void removeFromTable();
};

// The completed screen's exchange with the server, a step a frame: the
// upload of the player's entry, then the download of the level's table.
void startHighscoreExchange(THighscoreEntry& entry);
// The reason in a refusal of a recorded run, in words for the player.
std::string refusedRunText(const std::string& answer);
void advanceHighscoreExchange(Game& g, THighscoreEntry& entry);
bool highscoreExchangeWaiting(const THighscoreEntry& entry);
// The completed screen's sheet for it at (x, y): what is being waited for,
// "Upload failed" with the reason, or the table with the player's row.
void drawHighscoreExchange(Game& g, float x, float y, float height, const THighscoreEntry& entry);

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

// Queues the download of the server's table for `level`; when it arrives
// it replaces the game's highscore table (a failed download keeps the old
// table). Null while the highscores are off.
ServerRequestPtr downloadHighscores(Game& g, const std::string& level);
// The table with the title "New highscore!" on a 500 x 500 sheet at
// (x, y + spacing).
void drawHighscores(Game& g, int x, int y, int spacing);
// A white sheet of 500 x `height` at (x, y) with the title, the column heads
// and as many rows as fit below them, kHighscoreRowSpacing apart, times as
// M:SS.ss. The row of `mine` (the player's entry, when given) is always
// among them, on a yellow band.
void drawHighscoreTable(Game& g, float x, float y, float height, const std::string& title,
                        const THighscoreEntry* mine = nullptr);
// The same sheet with lines of text in place of the table.
void drawHighscoreNotice(Game& g, float x, float y, float height, const std::string& title,
                         const std::vector<std::string>& lines);
inline constexpr float kHighscoreFirstRow = 80;      // below the sheet's top
inline constexpr float kHighscoreRowSpacing = 16;
// Which rows of a table of `rows` a sheet with room for `fit` lines shows,
// in order: all that fit from the top, unless the player's row (`mine`, -1
// for none) lies below them; then it takes the last line, after a gap line
// (kHighscoreGap) that stands for the rows left out.
inline constexpr int kHighscoreGap = -1;
std::vector<int> highscoreRowsShown(int rows, int fit, int mine);
