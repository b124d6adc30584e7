// The online highscores over scripted servers: the switch, the level
// completion with its upload and download, the rows of a table, the drawing,
// and the bounds on an upload's wait.
#include <cmath>

#include "app/game_flow.h"
#include "core/score_record.h"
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
  void completeLevel() {
    h.tap(KEY_X);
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
  EXPECT_EQ(e->upload(), 0);
  EXPECT_EQ(downloadHighscores(g(), "000001"), 0);
  EXPECT_TRUE(net->attempts().empty());
}

TEST_F(HighscoreTest, ACompletedLevelUploadsDownloadsAndShowsTheTable) {
  g().highscoresEnabled = 1;
  // The server takes the upload, then sends its table with the player in it.
  ScriptedPeer& server = handshakingPeer().sendAfter(50, "@Success&").sendAfter(
      200, tableReply({"1,Ann,9.50000000", "2,Halvor Bremt,30.2500000", "3,Bo,41.0000000"}));
  playing();
  g().playerRecord->score = 340;
  // An entry from an earlier download is replaced by the server's table.
  g().highscoreTable.append(entry("Old", 99, "1"));
  completeLevel();
  EXPECT_EQ(h.state(), "completed");

  const std::shared_ptr<THighscoreEntry> mine = g().playerRecord->entry;
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name, "Halvor Bremt");
  EXPECT_EQ(mine->score, 340);
  EXPECT_EQ(mine->time, g().playerRecord->time);   // the time uploaded is the time the screen shows
  EXPECT_EQ(mine->levelName, "000001");
  EXPECT_EQ(server.written(), handshakeBytes() + protocol::uploadCommand("000001", "Halvor Bremt", mine->time, 340) +
                                  "!GET000001!&");
  EXPECT_EQ(server.written().find("!PUT000001,Halvor Bremt,"), handshakeBytes().size());
  // Uploaded, the connection stays open for the download and afterwards.
  EXPECT_FALSE(server.closedByGame());
  EXPECT_EQ(client().connected, 1);
  for (const char* line : {"creating highscore and switching to completed", "Upload success",
                           "Highscores received successfully.", "text before highscore.name: Halvor Bremt,30.2500000",
                           "name: Halvor Bremt", "Highscores parsed and added to game."})
    EXPECT_TRUE(h.hasLog(line)) << line;

  auto rows = g().highscoreTable.toVector();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]->position, "2");
  EXPECT_EQ(rows[1]->name, "Halvor Bremt");
  EXPECT_FLOAT_EQ(rows[1]->time, 30.25f);
  EXPECT_EQ(rows[1]->levelName, "000001");
  EXPECT_FALSE(g().highscoreTable.contains(mine.get()));  // the uploaded entry left the table
  EXPECT_TRUE(client().receivedItems.empty());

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
  const DrawCmd* name = h.findText("Halvor Bremt");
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

TEST_F(HighscoreTest, UploadAnsweredFailAndAFailedDownloadKeepsTheTable) {
  g().highscoresEnabled = 1;
  handshakingPeer().sendAfter(50, "@Fail&");
  EXPECT_EQ(entry("Ann", 3)->upload(), 0);
  EXPECT_TRUE(h.hasLog("Upload fail"));
  EXPECT_EQ(client().connected, 1);

  client().disconnect();
  g().highscoreTable.append(entry("Kept", 5, "1"));
  EXPECT_EQ(downloadHighscores(g(), "000001"), 0);  // not authorised: no command, no connection
  EXPECT_TRUE(h.hasLog("Failed to download highscores."));
  ASSERT_EQ(g().highscoreTable.count(), 1u);
  EXPECT_EQ(g().highscoreTable.first()->name, "Kept");
  EXPECT_EQ(net->attempts().size(), 1u);
}

TEST_F(HighscoreTest, EscapeEndsAnUploadThatCannotReachTheServer) {
  g().highscoresEnabled = 1;
  playing();
  // No server at all; the player taps Escape two seconds into the wait.
  InputEvent down{InputEvent::KeyDown}, up{InputEvent::KeyUp};
  down.code = up.code = KEY_ESCAPE;
  const uint32_t start = now();
  h.backend().queueAt(start + 2000, down);
  h.backend().queueAt(start + 2000, up);
  completeLevel();
  EXPECT_GE(now() - start, 2000u);
  EXPECT_LE(now() - start, 2700u);
  EXPECT_FALSE(h.hasLog("Upload success"));
  EXPECT_TRUE(h.hasLog("Failed to download highscores."));
  // Attempts are spaced out, not a burst; Escape ended the wait, not the game.
  EXPECT_LE(net->attempts().size(), 30u);
  h.step(2);
  EXPECT_EQ(h.state(), "completed");
  EXPECT_EQ(g().stateManager->running, 1);
}

TEST_F(HighscoreTest, AnUploadGivesUpAfterThirtySeconds) {
  g().highscoresEnabled = 1;
  enum class Server { None, DropsPackets, NeverAnswers, Trickles };
  for (Server s : {Server::None, Server::DropsPackets, Server::NeverAnswers, Server::Trickles}) {
    SCOPED_TRACE(static_cast<int>(s));
    // Peers a case leaves unused must not meet the next one.
    auto fresh = std::make_unique<ScriptedNetwork>(h.backend());
    net = fresh.get();
    h.m().setNetwork(std::move(fresh));
    if (s == Server::DropsPackets)
      for (int i = 0; i < 20; ++i) net->expectConnection().connect = ScriptedPeer::Connect::Silent;
    ScriptedPeer* peer = nullptr;
    if (s == Server::NeverAnswers || s == Server::Trickles) peer = &handshakingPeer();
    // An answer that never ends: one byte every 40 ms, each in time to keep
    // the reply going.
    if (s == Server::Trickles) {
      peer->sendAfter(50, "@");
      for (uint32_t t = 90; t < 40000; t += 40) peer->sendAfter(t, "a");
    }
    const uint32_t start = now();
    EXPECT_EQ(entry("Ann", 3)->upload(), 0);
    EXPECT_GE(now() - start, THighscoreEntry::uploadLimitMs);
    EXPECT_LE(now() - start, THighscoreEntry::uploadLimitMs + 600);
    EXPECT_EQ(h.log().back(), "Upload fail");
    // A command given up closes its connection: its late answer must not
    // be read as the next command's.
    if (peer) {
      EXPECT_TRUE(peer->closedByGame());
    }
    EXPECT_EQ(client().connected, 0);
  }
}

TEST_F(HighscoreTest, AnUploadAnsweredWithAFloodFailsAtOnceAndIsNotSentAgain) {
  g().highscoresEnabled = 1;
  ScriptedPeer& flood = handshakingPeer().sendForever(50, "x");
  handshakingPeer().sendAfter(50, "@Success&");  // a second connection would succeed
  const uint32_t start = now();
  EXPECT_EQ(entry("Ann", 3)->upload(), 0);
  EXPECT_LE(now() - start, 500u);
  EXPECT_EQ(h.log().back(), "Upload fail");
  EXPECT_TRUE(flood.closedByGame());
  EXPECT_EQ(net->attempts().size(), 1u);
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
  h.step();
  EXPECT_TRUE(h.hasLog("Failed to download highscores."));  // asked, but nothing is connected
  EXPECT_TRUE(net->attempts().empty());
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
