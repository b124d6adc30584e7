// The Highscores screen: every profile's best on this machine, ranked as
// the server ranks, the current profile marked, a damaged progress file left
// out; the online table's states (through a fake source, and the server's
// source over a scripted network); its lists, keys and ways back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/game_flow.h"
#include "app/replay.h"
#include "game_bot.h"
#include "core/protocol.h"
#include "harness.h"
#include "level/level_sets.h"
#include "level/story.h"
#include "menu/highscores_menu.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "online_fixture.h"

using harness::Harness;
using media::InputEvent;
namespace L = highscoresLayout;

namespace {

const char* const kOneBrick = "4,400.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n";

// A profile file, and its progress with Time Attack's best when given.
void addProfile(Harness& h, const std::string& base, const std::string& name, int score = -1, int ms = 0) {
  h.writeFile("profiles/" + base + ".pro", "Name:" + name + ",\r\n");
  if (score >= 0)
    h.writeFile("profiles/" + base + ".progress", "Shardfall progress 1\r\nlevel\ttime-attack\tdefault\t" +
                                                      std::to_string(score) + "\t" + std::to_string(ms) + "\r\n");
}

void playAs(Harness& h, const std::string& base, const std::string& name) {
  auto p = std::make_shared<TProfile>();
  p->name = name;
  p->fileName = base + ".pro";
  h.g().currentProfile = p;
}

// The y at which a text was drawn in the last frame (-1: not drawn).
float yOf(const Harness& h, const std::string& text) {
  const media::DrawCmd* c = h.findText(text);
  return c ? c->y : -1;
}

// Answers what the test tells it to, and keeps what it was asked.
class FakeSource : public HighscoreSource {
 public:
  std::vector<std::string>* asked;
  OnlineFetch* answer;
  FakeSource(std::vector<std::string>* a, OnlineFetch* f) : asked(a), answer(f) {}
  void start(const std::string& levelId) override {
    asked->push_back(levelId);
    *answer = {OnlineFetch::Loading, {}, {}};
  }
  OnlineFetch poll() override { return *answer; }
};

class HighscoresScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addProfile(h, "anna", "Anna", 100, 30000);
    playAs(h, "anna", "Anna");
    g().highscoresScreen = std::make_unique<THighscoresScreen>();
    g().highscoresScreen->source = std::make_unique<FakeSource>(&asked, &answer);
  }
  Game& g() { return h.g(); }
  THighscoresScreen& screen() { return *g().highscoresScreen; }
  // Past the moment a chosen level is asked for.
  void settle() { h.step(L::askAfterMs / 16 + 3); }

  Harness h;
  std::vector<std::string> asked;
  OnlineFetch answer;
};

}  // namespace

TEST(HighscoresTable, RanksEveryProfileMarksTheCurrentAndLeavesADamagedFileOut) {
  Harness h;
  addProfile(h, "anna", "Anna", 100, 30000);
  addProfile(h, "bob", "Bob", 200, 30000);     // the same time, a higher score: above Anna
  addProfile(h, "cid", "Cid", 50, 20000);      // the best time, whatever the score
  addProfile(h, "dora", "Dora");
  h.writeFile("profiles/dora.progress", "Shardfall progress 1\r\nlevel\ttime-attack\r\n");
  addProfile(h, "eve", "Eve");                 // nothing played
  addProfile(h, "fay", "Fay");
  h.writeFile("profiles/fay.progress", "Shardfall progress 1\r\nlevel\tcampaign\t01\t5\t1000\r\n");
  playAs(h, "anna", "Anna");

  int skipped = 0;
  const std::vector<ProfileScores> all = readAllScores(h.g(), skipped);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(all.size(), 5u);
  const std::vector<LocalScoreRow> rows = localTable(all, "anna.pro", kTimeAttackSet, kTimeAttackLevel);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Cid");
  EXPECT_EQ(rows[1].name, "Bob");
  EXPECT_EQ(rows[2].name, "Anna");
  EXPECT_FLOAT_EQ(rows[0].time, 20.0f);
  EXPECT_EQ(rows[1].score, 200);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const LocalScoreRow& r) { return r.current; }), 1);
  EXPECT_TRUE(rows[2].current);
  // The damaged file is named in the log and left as it was for its own
  // profile's next game to deal with.
  EXPECT_TRUE(std::any_of(h.log().begin(), h.log().end(), [](const std::string& l) {
    return l.rfind("highscores: progress file profiles\\dora.progress is damaged (line 2:", 0) == 0 &&
           l.find("Dora left out") != std::string::npos;
  }));
  EXPECT_TRUE(h.exists("profiles/dora.progress"));
  EXPECT_FALSE(h.exists("profiles/dora.progress.bad"));

  // On screen: best first, and a line about the profile left out.
  openHighscores(h.g());
  h.step();
  EXPECT_EQ(h.state(), "highscores");
  EXPECT_GT(yOf(h, "Cid"), 0);
  EXPECT_LT(yOf(h, "Cid"), yOf(h, "Bob"));
  EXPECT_LT(yOf(h, "Bob"), yOf(h, "Anna"));
  EXPECT_TRUE(h.hasText("0:20.00"));
  EXPECT_TRUE(h.hasText("1 profile's progress could not be read."));
  EXPECT_FALSE(h.hasText("Eve"));
}

TEST(HighscoresTable, AWonTimeAttackGameIsKeptAndShown) {
  Harness h;
  addProfile(h, "zoe", "Zoe");
  // An older progress file, from before Time Attack was kept, is read on.
  h.writeFile("profiles/zoe.progress", "Shardfall progress 1\r\nset\tcampaign\t1\r\n");
  playAs(h, "zoe", "Zoe");
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started", 400));
  h.step(30);
  h.g().bricks.clear();
  ASSERT_TRUE(h.stepUntil("completed", 5));
  const std::string kept = h.readFile("profiles/zoe.progress");
  EXPECT_NE(kept.find("set\tcampaign\t1\r\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("level\ttime-attack\tdefault\t"), std::string::npos) << kept;

  openHighscores(h.g());   // opens on the level last played
  h.step();
  EXPECT_GT(yOf(h, "Zoe"), 0);
  EXPECT_TRUE(h.hasText("On this machine"));
}

// The best is the player's, not the game's: a recorded game keeps no trace
// of reading or writing it, and so replays clean.
TEST(HighscoresTable, ARecordedTimeAttackGameKeepsItsBestAndReplaysClean) {
  Harness h;
  addProfile(h, "zoe", "Zoe", 10, 999000);
  playAs(h, "zoe", "Zoe");
  const std::string path = (h.dir() / "won.sfr").string();
  startRecording(h.g(), path, h.m().writeFile(path));
  startGame(h.g());
  GameBot bot(h.g(), h.backend());
  for (int f = 0; f < 400 && h.state() != "started"; ++f) bot.step();
  bot.key(media::KEY_X);   // every brick gone
  for (int f = 0; f < 5 && h.state() != "completed"; ++f) bot.step();
  ASSERT_EQ(h.state(), "completed");
  stopRecording(h.g());
  EXPECT_EQ(h.readFile("profiles/zoe.progress").find("\t999000\r\n"), std::string::npos);   // a better time

  std::ostringstream out, err;
  EXPECT_EQ(replayCheckMain({path}, out, err), 0) << out.str() << err.str();
}

TEST_F(HighscoresScreenTest, TheMenuOpensItAndEscapeOrBackLeadBack) {
  enterMenu(g());
  h.step();
  h.clickAt(400, 386);   // "Highscores"
  h.step(2);
  ASSERT_EQ(h.state(), "highscores");
  h.tap(media::KEY_ESCAPE);
  h.step();
  EXPECT_EQ(h.state(), "menu");
  EXPECT_TRUE(g().stateManager->running);

  openHighscores(g());
  h.step();
  h.clickAt(L::backX, L::backY);
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
}

TEST_F(HighscoresScreenTest, OnlineTableLoadsShowsRowsAndFailsWithTheLocalTableKept) {
  g().highscoresEnabled = 1;
  openHighscores(g());
  h.step();
  EXPECT_TRUE(h.hasText("Loading..."));
  EXPECT_TRUE(h.hasText("Anna"));          // the local table does not wait for the server
  settle();
  ASSERT_EQ(asked, std::vector<std::string>{"000001"});
  EXPECT_TRUE(h.hasText("Loading..."));    // as long as the source is busy

  answer = {OnlineFetch::Ready, {{"1", "Zed", 12.5f}, {"2", "Ann", 40}}, {}};
  h.step();
  EXPECT_FALSE(h.hasText("Loading..."));
  EXPECT_LT(yOf(h, "Zed"), yOf(h, "Ann"));
  EXPECT_TRUE(h.hasText("0:12.50"));

  // The next set's first level is asked for by its identity.
  h.tap(media::KEY_RIGHT);
  settle();
  ASSERT_EQ(asked.size(), 2u);
  const HighscoreLevel* l = screen().level();
  ASSERT_TRUE(l);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(h.m().readAllBytes(l->path, bytes));
  EXPECT_EQ(asked[1], levelIdentity(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  EXPECT_EQ(asked[1].size(), 12u);

  answer = {OnlineFetch::Failed, {}, kServerNotResponding};
  h.step();
  EXPECT_TRUE(h.hasText(kServerNotResponding));
  EXPECT_TRUE(h.hasText("Not cleared on this machine yet."));
  EXPECT_FALSE(h.hasText("Zed"));
  // Still worked: back to Time Attack, its local rows are there.
  h.tap(media::KEY_LEFT);
  h.step();
  EXPECT_TRUE(h.hasText("Anna"));
}

TEST_F(HighscoresScreenTest, WithTheServiceOffNothingIsAsked) {
  openHighscores(g());
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(h.hasText("Online highscores are off."));
  EXPECT_FALSE(h.hasText("Loading..."));
}

TEST_F(HighscoresScreenTest, LongListsScrollWithKeysAndWheel) {
  char name[8];
  for (int i = 0; i < 30; ++i) {
    std::snprintf(name, sizeof name, "l%02d", i);
    h.writeFile(std::string("levels/big/") + name + ".lvl", kOneBrick);
  }
  for (int i = 0; i < 25; ++i) {
    std::snprintf(name, sizeof name, "p%02d", i);
    addProfile(h, name, name, 10, 1000 * (i + 1));
  }
  openHighscores(g());
  h.step();
  EXPECT_TRUE(h.hasText("p00"));
  EXPECT_FALSE(h.hasText("p24"));           // below the table's last row
  g().pointer->x = L::localX + 100;
  g().pointer->y = L::tableY + 100;
  h.inject(InputEvent::Wheel, -3);
  h.step();
  EXPECT_TRUE(h.hasText("p24"));
  EXPECT_FALSE(h.hasText("p00"));

  // The third set is "big": Down, then two pages down, lands on l19.
  h.tap(media::KEY_RIGHT);
  h.step();
  h.tap(media::KEY_RIGHT);
  h.step();
  ASSERT_EQ(screen().sets[static_cast<size_t>(screen().chosenSet)].title, "big");
  h.tap(media::KEY_DOWN);
  h.step();
  h.tap(media::KEY_NEXT);
  h.step();
  h.tap(media::KEY_NEXT);
  h.step();
  EXPECT_EQ(screen().chosenLevel, 19);
  EXPECT_TRUE(h.hasText("l19"));            // kept in view
  EXPECT_FALSE(h.hasText("l00"));
  h.tap(media::KEY_PRIOR);
  h.step();
  EXPECT_EQ(screen().chosenLevel, 10);
  // A click on a shown row chooses it.
  const float y = yOf(h, "l12");
  ASSERT_GT(y, 0);
  h.clickAt(L::levelsX + L::levelsW / 2, y + 6);
  h.step(2);
  EXPECT_EQ(screen().chosenLevel, 12);
}

// The server's source: "Loading..." while the frames go on; a server that
// does not answer is given up by the screen's own bound; a server that
// answers "Fail" is not called silent; a table that comes is read into rows.
class ServerSourceTest : public online_test::OnlineTest {
 public:
  // Frames until the source has an outcome (at most ~20 s of game time).
  OnlineFetch pollUntilDone(HighscoreSource& source) {
    OnlineFetch f = source.poll();
    for (int i = 0; i < 1200 && f.status == OnlineFetch::Loading; ++i) {
      stepTimed();
      f = source.poll();
    }
    return f;
  }
};

TEST_F(ServerSourceTest, LoadsWhileFramesGoOnGivesUpOnASilentServerAndReadsATable) {
  g().highscoresEnabled = 1;
  media::ScriptedPeer& silent = net->expectConnection();
  silent.connect = media::ScriptedPeer::Connect::Silent;
  std::unique_ptr<HighscoreSource> source = serverHighscoreSource(g());
  source->start("0123456789ab");
  const uint32_t before = now();
  EXPECT_EQ(source->poll().status, OnlineFetch::Loading);
  const OnlineFetch failed = pollUntilDone(*source);
  EXPECT_EQ(failed.status, OnlineFetch::Failed);
  EXPECT_EQ(failed.message, kServerNotResponding);
  EXPECT_LE(now() - before, 5100u);         // the screen's bound, not the connection's 20 s
  EXPECT_LE(longestFrameMs, kFrameMs);      // and the frames went on meanwhile

  media::ScriptedPeer& refusing = handshakingPeer();
  std::string no;
  protocol::appendAnswer(no, "Fail");
  refusing.sendAfter(50, no);
  source->start("0123456789ab");
  const OnlineFetch refused = pollUntilDone(*source);
  EXPECT_EQ(refused.status, OnlineFetch::Failed);
  EXPECT_NE(refused.message, kServerNotResponding);

  client().disconnect();
  media::ScriptedPeer& server = handshakingPeer();
  std::string reply;
  protocol::appendItemMessage(reply, {"1,Ann,9.50000000", "2,Bo,41.0000000"});
  protocol::appendAnswer(reply, "Success");
  server.sendAfter(50, reply);
  source->start("0123456789ab");
  const OnlineFetch got = pollUntilDone(*source);
  ASSERT_EQ(got.status, OnlineFetch::Ready);
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows[1].name, "Bo");
  EXPECT_FLOAT_EQ(got.rows[1].time, 41.0f);
  EXPECT_EQ(server.written(), handshakeBytes() + "!GET0123456789ab!&");
}
