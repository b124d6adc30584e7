// The completed screen's upload of a cleared level: a logged-in player's run
// goes with the game's recording, kept in memory from the game's start, and
// that recording is one the server's check accepts; a run helped along by a
// tester's key stays local; a player not logged in uploads the time alone,
// under the profile's name.
#include "app/game_flow.h"
#include "app/replay.h"
#include "app/run_check.h"
#include "core/game.h"
#include "core/score_record.h"
#include "game_bot.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online/highscores.h"
#include "online/outbox.h"
#include "online/session.h"
#include "online_fixture.h"
#include "ui/widgets.h"

using online_test::OnlineTest;

namespace {

const std::string kToken(64, 'b');

class VerifiedUploadTest : public OnlineTest {
 protected:
  void SetUp() override {
    OnlineTest::SetUp();
    g().highscoresEnabled = 1;
    g().currentProfile->name = "Ann";
    startRecording(g(), "", nullptr);  // as the game always runs: the game under way kept in memory
  }
  void logIn() {
    g().session->token = kToken;
    g().session->account = "Annie";
  }
  // The bot plays the small level until it is cleared; `key` is hit once
  // play has begun. Then the frames of the completed screen until it no
  // longer waits for the server.
  void playAndClear(int key = 0) {
    clearLevel(key);
    finishExchange();
  }
  void finishExchange() {
    for (int i = 0; i < 3000 && (!entry().exchangeBegun || highscoreExchangeWaiting(entry()) ||
                                (entry().uploadRequest && entry().uploadRequest->succeeded() && !entry().tableRequest));
         ++i)
      h.step();
    h.step();
  }
  void clearLevel(int key = 0) {
    h.writeFile("small.lvl", harness::kDefaultLevel);
    GameBot bot(g(), h.backend());
    bot.aim = true;
    startGame(g(), "small.lvl");
    for (int f = 0; f < 60000 && h.state() != "completed"; ++f) {
      if (key && h.state() == "started") {
        bot.key(key);
        key = 0;
      }
      bot.step();
    }
    ASSERT_EQ(h.state(), "completed");
  }
  THighscoreEntry& entry() { return *g().playerRecord->entry; }
};

}  // namespace

TEST_F(VerifiedUploadTest, ALoggedInPlayersRunGoesWithARecordingTheCheckAccepts) {
  media::ScriptedPeer& server =
      handshakingPeer().sendAfter(50, "@Success&").sendAfter(400, "!1,Annie,9.00000000!&@Success&");
  logIn();
  playAndClear();
  const TScoreRecord& r = *g().playerRecord;
  const std::string line = "!RUN" + kToken + "," + g().levelName + "," + protocol::formatTime(r.time) + "," +
                           std::to_string(r.score) + ",";
  const std::string& wire = server.written();
  ASSERT_EQ(wire.compare(0, handshakeBytes().size() + line.size(), handshakeBytes() + line), 0) << wire.substr(0, 200);
  // The recording follows the command line, exactly as long as it says.
  const std::size_t sizeAt = handshakeBytes().size() + line.size();
  const std::size_t end = wire.find("!&", sizeAt);
  ASSERT_NE(end, std::string::npos);
  const std::size_t size = std::stoul(wire.substr(sizeAt, end - sizeAt));
  const std::string recording = wire.substr(end + 2, size);
  ASSERT_EQ(recording.size(), size);
  EXPECT_EQ(wire.substr(end + 2 + size), protocol::downloadCommand(g().levelName));

  const RunClaim claim{g().levelName, r.time, r.score};
  const RunReport report = checkRun(recording, &claim);
  EXPECT_TRUE(report.ok()) << report.refusal << ": " << report.detail;

  // Verified, stored under the account, and the table shows it.
  EXPECT_TRUE(entry().verified);
  EXPECT_EQ(entry().name, "Annie");
  EXPECT_TRUE(h.hasText("Verified highscore!")) << ::testing::PrintToString(h.texts());
}

// A refusal says why in words; a run refused for good is dropped, one
// refused for an expired session waits for the next login, which the
// player is now without.
TEST_F(VerifiedUploadTest, ARefusedRunSaysWhy) {
  struct Case {
    const char* answer;
    const char* why;
    int waiting;       // runs in the outbox afterwards
    bool loggedIn;     // afterwards
  };
  for (const Case c : {Case{"@forged&", "Its replay did not match your result.", 0, true},
                       Case{"@bad-token&", "Your login expired: log in again.", 1, false}}) {
    SCOPED_TRACE(c.answer);
    client().disconnect();
    handshakingPeer().sendAfter(50, c.answer);
    logIn();
    playAndClear();
    EXPECT_TRUE(h.hasText("Refused"));
    EXPECT_TRUE(h.hasText(c.why)) << ::testing::PrintToString(h.texts());
    EXPECT_FALSE(h.hasText("Verified highscore!"));
    EXPECT_EQ(outboxCount(g()), c.waiting);
    EXPECT_EQ(g().session->loggedIn(), c.loggedIn);
    h.tap(media::KEY_SPACE);  // the next game
    h.step(2);
  }
}

// The server answers a run once it has replayed it, which on a loaded
// server takes far longer than any other answer: the game waits for it,
// saying so, rather than keep the run and send it again; Escape still gives
// it up at once, and then the run waits in the outbox.
TEST_F(VerifiedUploadTest, ARunWaitsForALateCheckUnlessThePlayerGivesUp) {
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    client().disconnect();
    media::ScriptedPeer& server =
        handshakingPeer().sendAfter(30000, "@Success&").sendAfter(30100, "!1,Annie,9.00000000!&@Success&");
    logIn();
    clearLevel();
    h.step(1200);  // twenty seconds
    ASSERT_TRUE(entry().uploadRequest && entry().uploadRequest->waiting());
    EXPECT_TRUE(h.hasText("Uploading..."));
    if (escape) {
      h.tap(media::KEY_ESCAPE);
      h.step();
      EXPECT_FALSE(entry().uploadRequest->waiting());  // in the frame of the key
      EXPECT_EQ(outboxCount(g()), 1);
    } else {
      finishExchange();
      EXPECT_TRUE(h.hasText("Verified highscore!")) << ::testing::PrintToString(h.texts());
      EXPECT_EQ(outboxCount(g()), 0);
      EXPECT_EQ(server.written().find("!RUN", server.written().find("!RUN") + 1), std::string::npos);
    }
    h.tap(media::KEY_SPACE);  // the next game
    h.step(2);
  }
}

TEST_F(VerifiedUploadTest, ARunHelpedByATestersKeyStaysLocal) {
  for (bool loggedIn : {true, false}) {
    SCOPED_TRACE(loggedIn);
    if (loggedIn) logIn();
    else g().session->token.clear();
    playAndClear(media::KEY_X);
    EXPECT_TRUE(h.hasText("Kept local"));
    EXPECT_TRUE(h.hasText("A tester's key was used in this game."));
    EXPECT_TRUE(net->attempts().empty());
    h.tap(media::KEY_SPACE);  // the next game
    h.step(2);
  }
}

TEST_F(VerifiedUploadTest, APlayerNotLoggedInUploadsTheTimeUnderTheProfilesName) {
  media::ScriptedPeer& server = handshakingPeer().sendAfter(50, "@Success&").sendAfter(400, "!&@Success&");
  playAndClear();
  const TScoreRecord& r = *g().playerRecord;
  EXPECT_EQ(server.written().substr(handshakeBytes().size()),
            protocol::uploadCommand(g().levelName, "Ann", r.time, r.score) + protocol::downloadCommand(g().levelName));
  EXPECT_FALSE(entry().verified);
}

// Nothing is lost when the server is away: the run waits in the outbox, the
// menu says so, a busy server leaves it there, and the next login sends it
// and removes it once the server has stored it.
TEST_F(VerifiedUploadTest, ARunTheServerCouldNotTakeWaitsInTheOutboxUntilItIsStored) {
  logIn();
  playAndClear();  // no server at all
  EXPECT_TRUE(h.hasText("The run waits in the outbox: it is"));
  ASSERT_EQ(outboxCount(g()), 1);
  const THighscoreEntry& e = entry();
  const std::string command = protocol::verifiedUploadCommand(kToken, e.levelName, e.time, e.score, e.recording);
  enterMenu(g());
  h.step(2);
  EXPECT_TRUE(h.hasText("1 run waits to be sent"));

  struct Round {
    const char* answer;
    int left;
  };
  for (const Round round : {Round{"@busy&", 1}, Round{"@Success&", 0}}) {
    SCOPED_TRACE(round.answer);
    client().disconnect();
    media::ScriptedPeer& server = handshakingPeer().sendAfter(50, round.answer);
    g().session->token.clear();                                // the next start ...
    ASSERT_TRUE(openSession(g(), {kToken, "Annie"}, false));  // ... logs in
    const ServerRequestPtr sending = g().session->outboxSending;
    ASSERT_TRUE(sending);
    ASSERT_TRUE(stepUntilEnded(sending));
    h.step();
    EXPECT_EQ(server.written(), handshakeBytes() + command);
    EXPECT_EQ(outboxCount(g()), round.left);
  }
  h.step();
  EXPECT_FALSE(h.hasText("1 run waits to be sent"));
}

// A kept login the server cannot check at start (it is away) still counts
// as the player's: a run cleared meanwhile waits in the outbox under the
// account, and goes out once the server accepts the token; a token it
// refuses logs the player out, and the run waits for the next login.
TEST_F(VerifiedUploadTest, ARunUnderAKeptLoginNotYetCheckedWaitsForTheCheck) {
  struct Case {
    const char* whoAnswer;
    bool accepted;
  };
  for (const Case c : {Case{"!Annie!&@Success&", true}, Case{"@bad-token&", false}}) {
    SCOPED_TRACE(c.whoAnswer);
    client().disconnect();
    h.writeFile("profiles/ann.session", formatSessionFile("Annie", kToken));
    g().session = std::make_unique<TSession>();
    resumeSession(g(), "profiles\\ann.session");  // no server at all: the check fails
    ASSERT_TRUE(stepUntilEnded(g().session->checking));
    EXPECT_EQ(sessionStatus(g()), "Waiting for server");

    media::ScriptedPeer& server = handshakingPeer().sendAfter(50, c.whoAnswer).sendAfter(400, "@Success&");
    clearLevel();
    h.step();
    EXPECT_TRUE(h.hasText("Waiting to upload")) << ::testing::PrintToString(h.texts());
    EXPECT_TRUE(h.hasText("The server has not yet accepted your login."));
    EXPECT_TRUE(h.hasText("The run waits in the outbox: it is"));
    ASSERT_EQ(outboxCount(g()), 1);
    const THighscoreEntry& e = entry();
    EXPECT_EQ(e.name, "Annie");
    for (int i = 0; i < 600 && ((g().session->checking && g().session->checking->waiting()) ||
                                (g().session->outboxSending && g().session->outboxSending->waiting()));
         ++i)
      h.step();
    std::string wire = handshakeBytes() + protocol::sessionCommand(kToken);
    if (c.accepted) wire += protocol::verifiedUploadCommand(kToken, e.levelName, e.time, e.score, e.recording);
    EXPECT_EQ(server.written(), wire);
    EXPECT_EQ(outboxCount(g()), c.accepted ? 0 : 1);
    EXPECT_EQ(g().session->loggedIn(), c.accepted);
    EXPECT_EQ(sessionStatus(g()), c.accepted ? "Logged in: Annie" : "Status: Offline");
    EXPECT_EQ(h.exists("profiles/ann.session"), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(g().notificationWindow->title, "Logged out:");
    }
    h.tap(media::KEY_SPACE);  // the next game
    h.step(2);
  }
}
