// The game's online client against the real shardfall-server on loopback:
// the handshake, account creation through the login box, and the
// highscores of a completed level. The game runs headless over real TCP;
// every wait for the server is a wait for its log or its answer, the game's
// frames going on meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "app/game_flow.h"
#include "app/race.h"
#include "core/protocol.h"
#include "core/score_record.h"
#include "harness.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online/highscores.h"
#include "online/login_box.h"
#include "online/outbox.h"
#include "online/server_client.h"
#include "online/session.h"
#include "online/shared_levels.h"
#include "app/replay.h"
#include "game_bot.h"
#include "server_process.h"
#include "ui/hud.h"
#include "ui/widgets.h"

using harness::Harness;
using namespace media;

namespace {

class RealServer : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(const std::vector<std::string>& flags = {}) {
    server = std::make_unique<servertest::ServerProcess>(dir.file("scores.db"), flags);
    ASSERT_TRUE(server->started()) << server->log();
    client().serverIp = parseDottedIp("127.0.0.1");
    client().serverPort = server->port();
  }

  Game& g() { return h.g(); }
  TServerClient& client() { return *h.g().serverClient; }
  // Frames while the client has a request waiting (at most `limit`). Each
  // waits up to a frame's time for the server's bytes first, so the game's
  // virtual clock runs no faster than the server works.
  static void stepWhileBusy(Harness& game, int limit = 3000) {
    TServerClient& c = *game.g().serverClient;
    for (int i = 0; i < limit && c.busy(); ++i) {
      if (c.socket) c.socket->waitForByte(16);
      game.step();
    }
  }
  void stepWhileBusy(int limit = 3000) { stepWhileBusy(h, limit); }
  // One request to the end.
  ServerRequestPtr ask(const std::string& command) {
    ServerRequestPtr r = client().request(command);
    stepWhileBusy();
    return r;
  }
  TNotificationWindow& note() { return *g().notificationWindow; }

  // The menu for the profile `name`, then its login box.
  void openLoginBox(const std::string& name) {
    g().currentProfile->name = name;
    enterMenu(g());
    h.step(2);
    h.clickAt(445, 183);  // Log on
    h.step(2);
    ASSERT_TRUE(g().loginBox);
  }
  void typePassword(const std::string& text) {
    h.clickAt(400, 330);
    h.step();
    h.typeText(text);
  }
  // Create, and what the notification window says afterwards.
  std::pair<std::string, std::string> create() {
    h.clickAt(400, 385);
    h.step(2);
    stepWhileBusy();
    h.step();
    std::pair<std::string, std::string> said{note().title, note().text};
    if (note().visible) {
      h.clickAt(400, 330);  // OK
      h.step(2);
    }
    return said;
  }
  // A game under way, its countdown over.
  void playing() {
    startGame(g());
    ASSERT_TRUE(h.stepUntil("started"));
  }

  // Login in the open login box, its outcome's window closed again.
  void logIn() {
    h.clickAt(454, 385);  // Login
    h.step(2);
    stepWhileBusy();
    h.step();
    ASSERT_TRUE(g().session->loggedIn()) << note().text;
    EXPECT_EQ(note().title, "Logged in!");
    h.clickAt(400, 330);  // OK
    h.step(2);
  }
  // A game of a small level, recorded in memory as the game does, played
  // by the bot to the completed screen.
  void clearALevel(const std::string& level = "small.lvl") {
    g().highscoresEnabled = 1;
    startRecording(g(), "", nullptr);
    h.writeFile(level, harness::kDefaultLevel);
    GameBot bot(g(), h.backend());
    bot.aim = true;
    startGame(g(), level);
    for (int f = 0; f < 60000 && h.state() != "completed"; ++f) bot.step();
    ASSERT_EQ(h.state(), "completed");
  }

  servertest::TempDir dir;
  std::unique_ptr<servertest::ServerProcess> server;
  Harness h;
};

}  // namespace

TEST_F(RealServer, TheHandshakeAuthorises) {
  const ServerRequestPtr r = ask(protocol::downloadCommand("000001"));
  ASSERT_TRUE(r->succeeded()) << r->error;
  EXPECT_EQ(client().authorized, 1);
  EXPECT_EQ(client().connectionKey.size(), 40u);
  EXPECT_TRUE(h.hasLog("AUTHORIZED!"));
  EXPECT_TRUE(server->waitForLog("handshake conn=1 result=ok"));
  client().disconnect();
  EXPECT_TRUE(server->waitForLog("close conn=1 reason=peer-closed"));
}

TEST_F(RealServer, AccountsThroughTheLoginBox) {
  openLoginBox("Ann");
  // No password: no connection at all.
  EXPECT_EQ(create(), std::make_pair(std::string("Error!"), std::string("Password must not be empty.")));
  typePassword("secret");
  EXPECT_EQ(create(), std::make_pair(std::string("Success!"), std::string("User Ann created!")));
  EXPECT_TRUE(server->waitForLog("cmd=USR name=\"Ann\" result=Success"));
  // The same name again is refused.
  EXPECT_EQ(create(), std::make_pair(std::string("Name taken:"),
                                     std::string("The name Ann is taken:\nplease choose another. (Or the\nserver is busy: try later.)")));
  EXPECT_TRUE(server->waitForLog("cmd=USR name=\"Ann\" result=Fail reason=name-taken"));
  // Each Create used a connection of its own; the empty password none.
  EXPECT_TRUE(server->waitForLog("close conn=2 "));
  EXPECT_EQ(server->count(" open conn="), 2u);
  EXPECT_EQ(client().connected, 0);

  // The server stops: nobody answers any more.
  EXPECT_EQ(server->stop(), 0);
  EXPECT_EQ(create(), std::make_pair(std::string("Error:"), std::string("The server is not responding.")));
  EXPECT_TRUE(g().loginBox);  // the box stays open whatever happened
}

TEST_F(RealServer, ASlowPasswordHashIsWaitedFor) {
  // A server that takes a second over a password (a loaded machine): the
  // account is still created, because the game waits between its polls.
  server.reset();
  start({"--hash-delay", "1000"});
  openLoginBox("Slow");
  typePassword("secret");
  EXPECT_EQ(create(), std::make_pair(std::string("Success!"), std::string("User Slow created!")));
}

TEST_F(RealServer, ACompletedLevelGoesOnlineWithTheSwitchOn) {
  g().highscoresEnabled = 1;
  g().currentProfile->name = "Ann";
  h.shipTheGamesLevel();   // Time Attack's table: 000001
  playing();
  g().playerRecord->score = 250;
  g().bricks.clear();  // as if a ball took the last brick: X, a tester's key, keeps a run local
  h.step(2);
  ASSERT_EQ(h.state(), "completed");
  h.step();         // the upload starts
  stepWhileBusy();  // the upload
  h.step();         // asks for the table
  stepWhileBusy();
  EXPECT_TRUE(h.hasLog("Upload success"));
  EXPECT_TRUE(h.hasLog("Highscores parsed and added to game."));
  EXPECT_TRUE(server->waitForLog("cmd=PUT level=\"000001\" name=\"Ann\""));
  EXPECT_TRUE(server->waitForLog("cmd=GET level=\"000001\" rows=1 result=Success"));
  ASSERT_EQ(g().highscoreTable.count(), 1u);
  const auto row = g().highscoreTable.first();
  EXPECT_EQ(row->position, "1");
  EXPECT_EQ(row->name, "Ann");
  EXPECT_FLOAT_EQ(row->time, g().playerRecord->entry->time);
  // The completed screen shows the table with the player's row.
  h.step();
  EXPECT_TRUE(h.hasText("New highscore!"));
  const DrawCmd* name = h.findText("Ann");
  ASSERT_TRUE(name);
  EXPECT_FLOAT_EQ(name->x, 350);
  EXPECT_FLOAT_EQ(name->y, 210);
  EXPECT_TRUE(h.hasText(formatClock(row->time)));
  // The upload left the connection open.
  EXPECT_EQ(client().connected, 1);
}

TEST_F(RealServer, AThirdPlaceRowReadsAsSent) {
  g().highscoresEnabled = 1;
  ASSERT_TRUE(ask(protocol::uploadCommand("000001", "Cy", 10.0, 5))->succeeded());
  ASSERT_TRUE(ask(protocol::uploadCommand("000001", "Di", 11.0, 5))->succeeded());
  ASSERT_TRUE(ask(protocol::uploadCommand("000001", "Ann", 12.5, 5))->succeeded());
  const ServerRequestPtr table = downloadHighscores(g(), "000001");
  stepWhileBusy();
  ASSERT_TRUE(table->succeeded());
  EXPECT_TRUE(h.hasLog("text before highscore.name: Ann,12.5000000"));
  auto rows = g().highscoreTable.toVector();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]->position, "3");
  EXPECT_EQ(rows[2]->name, "Ann");
  EXPECT_FLOAT_EQ(rows[2]->time, 12.5f);
  EXPECT_EQ(rows[2]->levelName, "000001");
}

TEST_F(RealServer, WithTheSwitchOffNothingTouchesTheNetwork) {
  ASSERT_EQ(g().highscoresEnabled, 0);
  playing();
  h.press(KEY_TAB);
  h.step();
  h.release(KEY_TAB);
  h.tap(KEY_SPACE);
  h.step();
  h.tap(KEY_X);
  h.step(3);
  ASSERT_EQ(h.state(), "completed");
  // The game's first connection is this one: conn=1.
  ASSERT_TRUE(ask(protocol::downloadCommand("000001"))->succeeded());
  EXPECT_TRUE(server->waitForLog("handshake conn=1 result=ok"));
  EXPECT_EQ(server->count(" open conn="), 1u);
}

// A logged-in player's cleared level goes with its recording; the server
// replays it and stores the time as verified under the account.
TEST_F(RealServer, LoggedInAClearedLevelIsVerifiedAndStoredUnderTheAccount) {
  openLoginBox("Ann");
  typePassword("secret");
  ASSERT_EQ(create().first, "Success!");
  logIn();
  EXPECT_TRUE(server->waitForLog("cmd=LOG"));

  clearALevel();
  h.step();         // the upload starts
  stepWhileBusy();  // the verified upload
  h.step();         // asks for the table
  stepWhileBusy();
  EXPECT_TRUE(h.hasLog("Upload success"));
  EXPECT_TRUE(server->waitForLog("cmd=RUN level=\"" + g().levelName + "\""));
  ASSERT_EQ(g().highscoreTable.count(), 1u);
  EXPECT_EQ(g().highscoreTable.first()->name, "Ann");
  h.step();
  EXPECT_TRUE(h.hasText("Verified highscore!"));
}

// The world's best run of a level, raced: a logged-in player's cleared
// level of a set of their own is verified and kept by the server; another
// player's game, not logged in, with the same set, asks the Multiplayer
// screen for that level's best verified run, which comes down, checks clean
// and is raced to the end. A level nobody has cleared online has no ghost
// to race, and the screen says so.
TEST_F(RealServer, TheWorldsBestVerifiedRunIsDownloadedAndRaced) {
  const std::string level = "levels/mine/small.lvl";
  openLoginBox("Ann");
  typePassword("secret");
  ASSERT_EQ(create().first, "Success!");
  logIn();
  clearALevel(level);
  h.step();
  stepWhileBusy();  // the verified upload
  ASSERT_TRUE(server->waitForLog("cmd=RUN level=\"" + g().levelName + "\""));
  ASSERT_NE(server->log().find("name=\"Ann\" result=Success"), std::string::npos) << server->log();

  // Another player on the same server, in a data folder of their own.
  Harness other;
  Game& g2 = other.g();
  other.writeFile(level, harness::kDefaultLevel);
  g2.highscoresEnabled = 1;
  g2.serverClient->serverIp = parseDottedIp("127.0.0.1");
  g2.serverClient->serverPort = server->port();
  enterMenu(g2);
  other.step(2);
  other.clickAt(400, 362);  // Multiplayer
  other.step(2);
  ASSERT_EQ(other.state(), "multiplayer");
  ASSERT_TRUE(g2.race);
  TRace& r = *g2.race;
  // The first level's "World's best", then frames until the screen stops
  // waiting (the ghost refused) or the race begins.
  auto askForTheWorldsBest = [&] {
    other.clickAt(710, 200);  // the first level's "World's best"
    other.step(2);
    EXPECT_TRUE(r.chooser.busy);
    for (int f = 0; f < 3000 && other.state() == "multiplayer" && r.chooser.busy; ++f) {
      stepWhileBusy(other);
      other.step();
    }
    other.step();  // the screen as it is now
  };

  other.clickAt(165, 218);  // the campaign, which nobody has played online
  other.step(2);
  ASSERT_EQ(r.chooser.chosenSet, 1);
  askForTheWorldsBest();
  EXPECT_EQ(other.state(), "multiplayer");
  EXPECT_TRUE(other.hasText("This ghost cannot race: No verified run of this level yet.")) << r.chooser.status;
  EXPECT_FALSE(g2.racing);

  other.clickAt(165, 236);  // the player's own set, after Time Attack and the campaign
  other.step(2);
  ASSERT_EQ(r.chooser.chosenSet, 2);
  ASSERT_EQ(r.chooser.sets[2].levels.size(), 1u);
  askForTheWorldsBest();
  ASSERT_EQ(other.state(), "countdown") << r.chooser.status;
  EXPECT_TRUE(g2.racing);
  EXPECT_EQ(r.ghostName, "Ann's verified run");
  EXPECT_TRUE(r.checked);
  EXPECT_GT(r.ghostClearFrame, 0u);  // the verified run clears the level

  // The race, played to the end: the ghost is drawn and counted beside the
  // player's own game, and the result names the winner.
  GameBot bot(g2, other.backend());
  bot.aim = true;
  bool ghostShown = false;
  for (int f = 0; f < 60000 && other.state() != "completed"; ++f) {
    bot.step();
    if (!ghostShown && other.state() == "started")
      for (const std::string& t : other.texts()) ghostShown = ghostShown || t.starts_with("Ghost ");
  }
  ASSERT_EQ(other.state(), "completed");
  EXPECT_TRUE(ghostShown);
  EXPECT_TRUE(r.ghostStopped);
  const std::string verdict = raceVerdict(g2);
  const bool named = verdict.starts_with("You won by ") || verdict.starts_with("The ghost won by ") ||
                     verdict == "A tie: both cleared the level on the same frame.";
  EXPECT_TRUE(named) << verdict;
  bot.step();
  EXPECT_TRUE(other.hasText(verdict));
}

// A run cleared while the server is stopped waits in the outbox, and goes
// up, verified, at the next login once the server is back.
TEST_F(RealServer, ARunMadeWhileTheServerWasStoppedIsSentOnceItIsBack) {
  openLoginBox("Bea");
  typePassword("secret");
  ASSERT_EQ(create().first, "Success!");
  logIn();
  server.reset();   // stopped; its database stays

  clearALevel();
  h.step();         // the upload starts and finds no server
  stepWhileBusy();
  h.step();
  EXPECT_EQ(outboxCount(g()), 1);

  // Back to the menu; Log out forgets the session (the server cannot be
  // told), and a login once the server is back sends the waiting run.
  enterMenu(g());
  h.step(2);
  h.clickAt(445, 183);  // Log out
  h.step(2);
  stepWhileBusy();
  ASSERT_FALSE(g().session->loggedIn());
  start();
  h.clickAt(445, 183);  // Log on
  h.step(2);
  ASSERT_TRUE(g().loginBox);
  typePassword("secret");
  logIn();
  for (int i = 0; i < 10 && outboxCount(g()) > 0; ++i) {
    stepWhileBusy();
    h.step();
  }
  EXPECT_EQ(outboxCount(g()), 0);
  EXPECT_TRUE(server->waitForLog("cmd=RUN level=\"" + g().levelName + "\""));
  const std::string log = server->log();
  bool stored = false;
  for (std::size_t at = log.find("cmd=RUN"); at != std::string::npos; at = log.find("cmd=RUN", at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    stored = stored || line.find("name=\"Bea\" result=Success") != std::string::npos;
  }
  EXPECT_TRUE(stored) << log;
  ServerRequestPtr table = ask(protocol::downloadCommand(g().levelName));
  ASSERT_TRUE(table->succeeded());
  ASSERT_EQ(table->items.size(), 1u);
  EXPECT_NE(table->items[0].find("Bea"), std::string::npos);
}

// Shared levels over real TCP: a level published twice is one level, one
// the game would refuse comes back with the server's reason, the list shows
// it, its file comes back byte for byte (CR LF included, which a framed
// reply would drop) and is kept, and once withdrawn it is gone.
TEST_F(RealServer, ASharedLevelGoesUpComesBackWholeAndIsWithdrawn) {
  ASSERT_TRUE(ask(protocol::createAccountCommand("Dee", "secret"))->succeeded());
  const ServerRequestPtr login = ask(protocol::loginCommand("Dee", "secret"));
  ASSERT_TRUE(login->succeeded());
  ASSERT_FALSE(login->items.empty());
  const std::string token = login->items.front();
  const std::string level = "4,400.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n"
                            "2,200.000000,120.000000,0,0,255,1.00000000,2,0,2,0\r\n";
  const std::string id = levelIdentity(level);

  for (int i = 0; i < 2; ++i) {
    const SharedLevelOutcome o = publishOutcome(*ask(protocol::publishCommand(token, "Two <bricks>", level)));
    EXPECT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.level, id) << "the same bytes are the same level";
  }
  const SharedLevelOutcome bad =
      publishOutcome(*ask(protocol::publishCommand(token, "Broken", "0,1,1,1,1,1,1,1,1,1,0\r\n")));
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.message.starts_with("Refused: line 1")) << bad.message;

  std::vector<CommunityLevel> rows;
  ASSERT_TRUE(levelListOutcome(*ask(protocol::levelListCommand(protocol::newestOrder)), rows).ok);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].title, "Two <bricks>");
  EXPECT_EQ(rows[0].author, "Dee");

  const ServerRequestPtr file = ask(protocol::levelFileCommand(id));
  ASSERT_TRUE(levelFileOutcome(*file).ok) << file->answer << file->error;
  EXPECT_EQ(file->body, level);
  std::string why;
  EXPECT_TRUE(keepCommunityLevel(g().media, rows[0], file->body, why)) << why;

  EXPECT_TRUE(withdrawOutcome(*ask(protocol::withdrawCommand(token, id))).ok);
  ASSERT_TRUE(levelListOutcome(*ask(protocol::levelListCommand(protocol::playedOrder)), rows).ok);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(ask(protocol::levelFileCommand(id))->answer, protocol::unknownLevel);
}
