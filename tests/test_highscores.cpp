// The online highscores over scripted servers: the switch, the level
// completion with its upload and download while the completed screen goes
// on, what that screen says when the upload fails, the rows of a table and
// the drawing.
#include <cmath>
#include <functional>

#include "app/game_flow.h"
#include "core/score_record.h"
#include "menu/profiles.h"
#include "online/highscores.h"
#include "online_fixture.h"

using online_test::OnlineTest;
using namespace media;

namespace {

class HighscoreTest : public OnlineTest {
 protected:
  // A game under way, its countdown over.
  void playing() {
    startGame(g());
    ASSERT_TRUE(h.stepUntil("started"));
  }
  // X clears the level; the next frame completes it.
  // The last brick goes as if a ball took it (X, a tester's key, would
  // keep the run from the server).
  void completeLevel() {
    g().bricks.clear();
    h.step(2);
  }
  std::shared_ptr<THighscoreEntry> entry(const std::string& name, float time, const std::string& position = "") {
    auto e = std::make_shared<THighscoreEntry>(g());
    e->name = name;
    e->time = time;
    e->position = position;
    e->levelName = highscoreLevelName;
    return e;
  }
  bool sheetDrawnAt(float x, float y, float height = 500) const {
    for (const DrawCmd& c : h.lastFrame())
      if (c.op == DrawOp::Rect && c.x == x && c.y == y && c.w == 500 && c.h == height && c.r == 255) return true;
    return false;
  }
};

// The server's reply to a download of `rows`.
std::string tableReply(const std::vector<std::string>& rows) {
  std::string out;
  protocol::appendItemMessage(out, rows);
  protocol::appendAnswer(out, "Success");
  return out;
}

}  // namespace

TEST(HighscoreRows, SplitAtTheFirstTwoCommas) {
  struct Case {
    const char* row;
    const char* position;
    const char* afterPosition;
    const char* name;
    float time;
  };
  const Case cases[] = {
      {"3,Ann,12.5", "3", "Ann,12.5", "Ann", 12.5f},
      {"3,Ann,12.5000000", "3", "Ann,12.5000000", "Ann", 12.5f},
      // Names that repeat the position or are digits themselves stay whole.
      {"1,11,12.5", "1", "11,12.5", "11", 12.5f},
      {"1,Bob1,5.0", "1", "Bob1,5.0", "Bob1", 5.0f},
      // Without commas the whole row is the time; the entry is still made.
      {"12.5", "", "12.5", "", 12.5f},
      {"7,Cy", "7", "Cy", "", 0.0f},
      {"2,Di,abc", "2", "Di,abc", "Di", 0.0f},
      {"4,Ed,3.5,more", "4", "Ed,3.5,more", "Ed", 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    HighscoreRow r = parseHighscoreRow(c.row);
    EXPECT_EQ(r.position, c.position);
    EXPECT_EQ(r.afterPosition, c.afterPosition);
    EXPECT_EQ(r.name, c.name);
    EXPECT_FLOAT_EQ(r.time, c.time);
  }
}

TEST_F(HighscoreTest, SwitchedOffNothingTouchesTheNetworkOrDraws) {
  ASSERT_EQ(g().highscoresEnabled, 0);
  handshakingPeer().sendAfter(10, "@Success&");
  playing();
  h.press(KEY_TAB);
  h.step();
  EXPECT_FALSE(sheetDrawnAt(0, 10));
  h.release(KEY_TAB);
  h.tap(KEY_SPACE);
  h.step();
  completeLevel();
  EXPECT_EQ(h.state(), "completed");
  h.step();
  EXPECT_FALSE(sheetDrawnAt(200, 110));
  EXPECT_FALSE(h.hasText("New highscore!"));
  EXPECT_FALSE(h.hasLog("creating highscore and switching to completed"));
  EXPECT_FALSE(g().playerRecord->entry);
  EXPECT_TRUE(g().highscoreTable.isEmpty());
  auto e = entry("Ann", 3);
  EXPECT_FALSE(e->upload());
  EXPECT_FALSE(downloadHighscores(g(), "000001"));
  h.step(3);
  EXPECT_TRUE(net->attempts().empty());
}

TEST_F(HighscoreTest, ACompletedLevelUploadsDownloadsAndShowsTheTable) {
  g().highscoresEnabled = 1;
  g().currentProfile->name = "Cy";
  h.shipTheGamesLevel();   // Time Attack's table: 000001
  playing();
  // The server takes the upload, then sends its table with the player in it.
  ScriptedPeer& server = handshakingPeer().sendAfter(300, "@Success&").sendAfter(
      600, tableReply({"1,Ann,9.50000000", "2,Cy,30.2500000", "3,Bo,41.0000000"}));
  g().playerRecord->score = 340;
  // An entry from an earlier download is replaced by the server's table.
  g().highscoreTable.append(entry("Old", 99, "1"));
  completeLevel();
  EXPECT_EQ(h.state(), "completed");
  // The screen goes on while the server is asked, and says so.
  h.step();
  EXPECT_TRUE(h.hasText("Uploading..."));
  EXPECT_TRUE(h.hasText("Waiting for the server: ESC gives up"));
  EXPECT_FALSE(h.hasText("New highscore!"));
  ASSERT_TRUE(stepUntilEnded(g().playerRecord->entry->uploadRequest));
  h.step();
  EXPECT_TRUE(h.hasText("Uploaded"));
  ASSERT_TRUE(g().playerRecord->entry->tableRequest);
  ASSERT_TRUE(stepUntilEnded(g().playerRecord->entry->tableRequest));
  EXPECT_LE(longestFrameMs, kFrameMs);

  const std::shared_ptr<THighscoreEntry> mine = g().playerRecord->entry;
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name, "Cy");  // the profile's name
  EXPECT_EQ(mine->score, 340);
  EXPECT_EQ(mine->time, g().playerRecord->time);   // the time uploaded is the time the screen shows
  EXPECT_EQ(mine->levelName, "000001");
  EXPECT_EQ(server.written(), handshakeBytes() + protocol::uploadCommand("000001", "Cy", mine->time, 340) +
                                  "!GET000001!&");
  EXPECT_EQ(server.written().find("!PUT000001,Cy,"), handshakeBytes().size());
  // Uploaded, the connection stays open for the download and afterwards.
  EXPECT_FALSE(server.closedByGame());
  EXPECT_EQ(client().connected, 1);
  for (const char* line : {"creating highscore and switching to completed", "Upload success",
                           "Highscores received successfully.", "text before highscore.name: Cy,30.2500000",
                           "name: Cy", "Highscores parsed and added to game."})
    EXPECT_TRUE(h.hasLog(line)) << line;

  auto rows = g().highscoreTable.toVector();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]->position, "2");
  EXPECT_EQ(rows[1]->name, "Cy");
  EXPECT_FLOAT_EQ(rows[1]->time, 30.25f);
  EXPECT_EQ(rows[1]->levelName, "000001");
  EXPECT_FALSE(g().highscoreTable.contains(mine.get()));  // the uploaded entry left the table

  // The completed screen: the white sheet at (150, 130), title, heads, rows;
  // the player's row on its yellow band.
  h.step();
  EXPECT_TRUE(sheetDrawnAt(150, 130, 420));
  const DrawCmd* title = h.findText("New highscore!");
  ASSERT_TRUE(title);
  EXPECT_FLOAT_EQ(title->x, 175);
  EXPECT_FLOAT_EQ(title->y, 140);
  EXPECT_FLOAT_EQ(title->scaleX, 3);
  EXPECT_EQ(title->r + title->g + title->b, 0);
  const DrawCmd* number = h.findText("Number:");
  ASSERT_TRUE(number);
  EXPECT_FLOAT_EQ(number->scaleX, 1.5f);
  EXPECT_FLOAT_EQ(number->y, 180);
  EXPECT_TRUE(h.hasText("Press SPACE to play again, or ESC to quit"));
  const DrawCmd* name = h.findText("Cy");
  const DrawCmd* time = h.findText("0:30.25");  // "30.2500000" on the wire
  ASSERT_TRUE(name && time);
  EXPECT_FLOAT_EQ(name->x, 350);
  EXPECT_FLOAT_EQ(name->y, 226);  // second row: 130 + 80 + 16
  EXPECT_FLOAT_EQ(time->x, 550);
  EXPECT_FLOAT_EQ(name->scaleX, 1);
  EXPECT_EQ(name->r + name->g + name->b, 0);
  int bands = 0;
  for (const DrawCmd& c : h.lastFrame())
    if (c.op == DrawOp::Rect && c.b < 200 && c.r == 255 && c.y < name->y && c.y + c.h > name->y + 10) ++bands;
  EXPECT_EQ(bands, 1);
  // The HUD keeps its colours after the black of the table.
  for (const DrawCmd& c : h.lastFrame())
    if (c.path().find("topbar.png") != std::string::npos) {
      EXPECT_EQ(c.r + c.g + c.b, 3 * 255);
    }

  // The next game takes the player's entry out of the table.
  g().highscoreTable.append(mine);
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_FALSE(g().highscoreTable.contains(mine.get()));
}

// However the upload fails, the completed screen says "Upload failed" and
// why, shows no table (an old one would not hold the player's time) and
// asks for none; the frames go on throughout, and Escape gives up at once
// without leaving the screen.
TEST_F(HighscoreTest, AFailedUploadSaysSoOnTheCompletedScreen) {
  g().highscoresEnabled = 1;
  struct Case {
    const char* what;
    std::function<void(HighscoreTest&)> server;
    bool escapeAt2s;
    const char* reason;
  };
  const Case cases[] = {
      {"no server", [](HighscoreTest&) {}, false, "The server is not responding."},
      {"answered Fail", [](HighscoreTest& t) { t.handshakingPeer().sendAfter(50, "@Fail&"); }, false,
       "The server did not take this time."},
      {"never answers", [](HighscoreTest& t) { t.handshakingPeer(); }, false, "The server did not answer in time."},
      {"a flood", [](HighscoreTest& t) { t.handshakingPeer().sendForever(50, "x"); }, false,
       "The server's reply was far too long."},
      {"Escape two seconds in", [](HighscoreTest& t) { t.handshakingPeer(); }, true, "You stopped waiting for the server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh scripted network
    playing();
    g().highscoreTable.clear();
    g().highscoreTable.append(entry("Stale", 5, "1"));
    c.server(*this);
    completeLevel();
    const ServerRequestPtr upload = g().playerRecord->entry->uploadRequest;
    ASSERT_TRUE(upload);
    longestFrameMs = 0;
    if (c.escapeAt2s) {
      stepTimed(120);
      ASSERT_TRUE(upload->waiting());
      h.tap(KEY_ESCAPE);
      h.step();
      EXPECT_FALSE(upload->waiting());  // in the frame of the key
    }
    ASSERT_TRUE(stepUntilEnded(upload));
    EXPECT_LE(longestFrameMs, kFrameMs);
    h.step();
    EXPECT_EQ(h.state(), "completed");
    EXPECT_EQ(g().stateManager->running, 1);
    EXPECT_TRUE(h.hasText("Upload failed"));
    EXPECT_TRUE(h.hasText(c.reason));
    EXPECT_FALSE(h.hasText("New highscore!"));
    EXPECT_FALSE(h.hasText("Stale"));
    EXPECT_TRUE(h.hasText("Press SPACE to play again, or ESC to quit"));
    EXPECT_FALSE(g().playerRecord->entry->tableRequest);
    EXPECT_TRUE(h.hasLog("Upload fail"));
    h.tap(KEY_SPACE);  // the next game
    h.step();
  }
}

TEST_F(HighscoreTest, AFailedDownloadKeepsTheTable) {
  g().highscoresEnabled = 1;
  handshakingPeer().sendAfter(50, "@Fail&");
  g().highscoreTable.append(entry("Kept", 5, "1"));
  const ServerRequestPtr r = downloadHighscores(g(), "000001");
  ASSERT_TRUE(stepUntilEnded(r));
  EXPECT_TRUE(h.hasLog("Failed to download highscores."));
  ASSERT_EQ(g().highscoreTable.count(), 1u);
  EXPECT_EQ(g().highscoreTable.first()->name, "Kept");
}

TEST_F(HighscoreTest, TabShowsTheTableAndSpaceDownloadsInPlay) {
  g().highscoresEnabled = 1;
  playing();
  g().highscoreTable.append(entry("Ann", 12.5f, "1"));
  h.press(KEY_TAB);
  h.step();
  EXPECT_TRUE(sheetDrawnAt(0, 10));
  EXPECT_TRUE(h.hasText("Ann"));
  h.step();  // down only in the frame of the press
  EXPECT_FALSE(sheetDrawnAt(0, 10));
  h.release(KEY_TAB);

  h.tap(KEY_SPACE);
  h.step(20);
  EXPECT_TRUE(h.hasLog("Failed to download highscores."));  // asked, but no server is there
  EXPECT_EQ(h.state(), "started");
}

// Which rows a sheet shows: all that fit from the top; the player's row
// below them takes the last line, after a gap line.
TEST(HighscoreRows, TheRowsThatFitAndAlwaysThePlayers) {
  const int gap = kHighscoreGap;
  struct Case { int rows, fit, mine; std::vector<int> shown; } cases[] = {
      {3, 20, -1, {0, 1, 2}},            {3, 20, 2, {0, 1, 2}},        {0, 20, -1, {}},
      {50, 5, -1, {0, 1, 2, 3, 4}},      {50, 5, 4, {0, 1, 2, 3, 4}},  {50, 5, 5, {0, 1, 2, gap, 5}},
      {50, 5, 49, {0, 1, 2, gap, 49}},   {50, 1, 49, {49}},            {50, 0, 3, {}}};
  for (const Case& c : cases)
    EXPECT_EQ(highscoreRowsShown(c.rows, c.fit, c.mine), c.shown) << c.rows << " " << c.fit << " " << c.mine;
}

// A table longer than the sheet stops at the sheet's bottom edge, and the
// player's row far down the table is still there.
TEST_F(HighscoreTest, ALongTableShowsTheRowsThatFitAndThePlayersRow) {
  g().highscoresEnabled = 1;
  for (int i = 1; i <= 50; ++i) g().highscoreTable.append(entry("P" + std::to_string(i), static_cast<float>(i), std::to_string(i)));
  auto mine = entry("P45", 45);
  g().media.clearScreen();
  drawHighscoreTable(g(), 150, 130, 420, "New highscore!", mine.get());
  float lowest = 0;
  int rows = 0;
  bool minesShown = false;
  for (const DrawCmd& c : g().media.frameRecord())
    if (c.op == DrawOp::Text && c.x == 350 && c.text.rfind("P", 0) == 0) {
      lowest = std::max(lowest, c.y + c.h);
      ++rows;
      minesShown |= c.text == "P45";
    }
  EXPECT_GT(rows, 15);
  EXPECT_LT(rows, 50);
  EXPECT_TRUE(minesShown);
  EXPECT_LE(lowest, 130 + 420);
}
