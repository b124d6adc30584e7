// Story Mode: a set played level after level with its lives carried over,
// the progress a profile keeps (and what a damaged or interrupted save
// leaves), and the recording of a level begun with carried lives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "app/game_flow.h"
#include "app/replay.h"
#include "game_bot.h"
#include "harness.h"
#include "level/story.h"
#include "menu/profiles.h"
#include "menu/story_menu.h"
#include "ui/hud.h"
#include "ui/widgets.h"

using harness::Harness;

namespace {

const char* const kOneBrick = "4,400.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n";
const char* const kOtherBrick = "4,200.000000,120.000000,0,0,255,1.00000000,1,0,1,0\r\n";

// A profile "anna" and a set "mine" of two small levels and one that
// cannot be read.
void setUpPlayer(Harness& h) {
  h.writeFile("levels/mine/set.txt", "My Set\r\n");
  h.writeFile("levels/mine/a.lvl", kOneBrick);
  h.writeFile("levels/mine/b.lvl", kOtherBrick);
  h.writeFile("levels/mine/c.lvl", "0,1,1,1,1,1,1,1,1,1,0\r\n");
  h.writeFile("profiles/anna.pro", "Name:Anna,\r\n");
  auto p = std::make_shared<TProfile>();
  p->name = "Anna";
  p->fileName = "anna.pro";
  h.g().currentProfile = p;
}

int setIndex(const Game& g, const std::string& id) {
  for (size_t i = 0; i < g.story->sets.size(); ++i)
    if (g.story->sets[i].id == id) return static_cast<int>(i);
  ADD_FAILURE() << "no set " << id;
  return 0;
}

// Past the countdown, then every brick gone: the level is complete.
void clearLevel(Harness& h) {
  ASSERT_TRUE(h.stepUntil("started", 400));
  h.g().bricks.clear();
  ASSERT_TRUE(h.stepUntil("completed", 5));
}

TEST(StoryProgressFile, RoundTripsAndKeepsTheBestOfEach) {
  StoryProgress p;
  p.cleared("campaign", "01_first", 0, 500, 40.5f);
  p.cleared("campaign", "01_first", 0, 300, 30.25f);   // lower score, better time
  p.cleared("my set", "b", 1, 90, 12.0f);
  EXPECT_EQ(p.furthest("campaign"), 1);
  EXPECT_EQ(p.furthest("my set"), 2);
  EXPECT_EQ(p.furthest("none"), 0);
  EXPECT_EQ(p.sets["campaign"].best["01_first"].score, 500);
  EXPECT_FLOAT_EQ(p.sets["campaign"].best["01_first"].time, 30.25f);

  StoryProgress back;
  std::string why;
  ASSERT_TRUE(parseProgress(formatProgress(p), back, why)) << why;
  EXPECT_EQ(formatProgress(back), formatProgress(p));

  const std::string good = formatProgress(p);
  struct Case {
    std::string bytes, why;
  } damaged[] = {
      {"", "ends in the middle of a line"},
      {good.substr(0, good.size() - 5), "ends in the middle of a line"},
      {"Name:Anna,\r\n", "line 1: not a progress file"},
      {"Shardfall progress 1\r\nset\tcampaign\tmany\r\n", "line 2:"},
      {"Shardfall progress 1\r\nlevel\tcampaign\ta\t10\r\n", "line 2:"},
      {"Shardfall progress 1\r\nset\t\t3\r\n", "line 2:"},
  };
  for (const Case& c : damaged) {
    StoryProgress out;
    out.cleared("x", "y", 0, 1, 1);
    EXPECT_FALSE(parseProgress(c.bytes, out, why)) << c.bytes;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_TRUE(out.sets.empty()) << "a damaged file gives nothing";
  }
}

// A set from its first level: the lives carry over, each level has its own
// score and clock and the set adds them up, progress is saved as each level
// is cleared, the HUD names the set and the level, and the level that
// cannot be read is listed and skipped.
TEST(StoryMode, PlaysASetLevelAfterLevelAndKeepsTheProgress) {
  Harness h;
  Game& g = h.g();
  setUpPlayer(h);
  openStoryMode(g);
  EXPECT_EQ(h.state(), "storyselect");
  const int mine = setIndex(g, "levels/mine");
  EXPECT_EQ(g.story->sets[0].id, "campaign");
  g.story->chosenSet = mine;
  h.step();
  EXPECT_TRUE(h.hasText("My Set  (1/2)"));
  EXPECT_TRUE(h.hasText("1. a"));
  EXPECT_FALSE(h.hasText("2. b")) << "not reached yet";
  EXPECT_TRUE(h.hasText("c: line 1: shape id 0 is below 1"));

  startStorySet(g, mine, 0);
  EXPECT_EQ(g.playerRecord->lives, 10);
  h.step();
  EXPECT_TRUE(h.hasText("My Set, level 1 of 2"));
  ASSERT_TRUE(h.stepUntil("started", 400));
  g.playerRecord->lives = 7;
  g.playerRecord->score = 120;
  ASSERT_NO_FATAL_FAILURE(clearLevel(h));
  h.step();
  EXPECT_TRUE(h.hasText("Press SPACE for the next level, M for the menu"));
  StoryProgress saved;
  std::string why;
  ASSERT_TRUE(parseProgress(h.readFile("profiles/anna.progress"), saved, why)) << why;
  EXPECT_EQ(saved.furthest("levels/mine"), 1);
  EXPECT_EQ(saved.sets["levels/mine"].best["a"].score, 120);

  h.tap(media::KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.playerRecord->lives, 7) << "lives carry over";
  EXPECT_EQ(g.playerRecord->score, 0) << "each level has its own score";
  EXPECT_EQ(g.bricks.first()->x, 200);
  h.step();
  EXPECT_TRUE(h.hasText("My Set, level 2 of 2"));
  g.playerRecord->score = 30;
  ASSERT_NO_FATAL_FAILURE(clearLevel(h));
  h.step();
  EXPECT_TRUE(h.hasText("Set complete!"));
  EXPECT_EQ(g.story->run.setScore, 150);
  h.tap(media::KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(g.hudCaption, "");

  // The chooser opens where the profile got to, after a restart too.
  Harness again;
  again.writeFile("profiles/anna.progress", h.readFile("profiles/anna.progress"));
  setUpPlayer(again);
  openStoryMode(again.g());
  again.g().story->chosenSet = setIndex(again.g(), "levels/mine");
  again.step();
  EXPECT_TRUE(again.hasText("My Set  (2/2)"));
  EXPECT_TRUE(again.hasText("2. b   best 30 in " + formatClock(again.g().story->progress.sets["levels/mine"].best["b"].time)));
}

// A set longer than the list shows the last levels reached, the next one
// to play among them.
TEST(StoryMode, TheChooserOfALongSetShowsTheLevelToPlayNext) {
  Harness h;
  Game& g = h.g();
  g.story->progress.sets["campaign"].furthest = 30;
  openStoryChooser(g);
  h.step();
  EXPECT_TRUE(h.hasText("31. 31_smile"));
  EXPECT_TRUE(h.hasText("15. 15_stained_glass"));
  EXPECT_FALSE(h.hasText("1. 01_first_strike"));
  EXPECT_FALSE(h.hasText("32. 32_star"));
}

TEST(StoryMode, GameOverOffersTheLevelAgainWithTheLivesItBeganWith) {
  Harness h;
  Game& g = h.g();
  setUpPlayer(h);
  openStoryMode(g);
  const int mine = setIndex(g, "levels/mine");
  startStorySet(g, mine, 0);
  g.story->run.livesAtLevelStart = 4;   // as if carried over
  ASSERT_TRUE(h.stepUntil("started", 400));
  g.playerRecord->lives = 1;
  g.balls.clear();
  ASSERT_TRUE(h.stepUntil("gameover", 5));
  h.step();
  EXPECT_TRUE(h.hasText("Press R to play the level again, SPACE for the menu"));
  h.tap(media::KEY_R);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.playerRecord->lives, 4);
  EXPECT_TRUE(g.story->run.active);
}

// A damaged file costs nothing but itself: a word on the screen and in the
// log, the file kept aside, and play from the start; the next save writes a
// good file.
TEST(StoryMode, ADamagedProgressFileIsKeptAsideAndPlayStartsAnew) {
  Harness h;
  Game& g = h.g();
  setUpPlayer(h);
  h.writeFile("profiles/anna.pro", "Name:Anna,\r\n");
  h.writeFile("profiles/anna.progress", "Shardfall progress 1\r\nset\tmine\t1\r\nlevel\tmi");
  openStoryMode(g);
  EXPECT_TRUE(h.hasLog("progress file profiles\\anna.progress is damaged (it ends in the middle of a line): kept as "
                       "profiles\\anna.progress.bad, Story Mode starts from the first levels"));
  EXPECT_TRUE(g.notificationWindow->visible);
  EXPECT_TRUE(h.exists("profiles/anna.progress.bad"));
  EXPECT_FALSE(h.exists("profiles/anna.progress"));
  EXPECT_EQ(h.readFile("profiles/anna.pro"), "Name:Anna,\r\n");
  EXPECT_EQ(g.story->progress.furthest("levels/mine"), 0);

  g.notificationWindow->visible = 0;
  startStorySet(g, setIndex(g, "levels/mine"), 0);
  ASSERT_NO_FATAL_FAILURE(clearLevel(h));
  StoryProgress saved;
  std::string why;
  EXPECT_TRUE(parseProgress(h.readFile("profiles/anna.progress"), saved, why)) << why;
  EXPECT_EQ(saved.furthest("levels/mine"), 1);
}

// Killed at any moment of saving, the progress file is the old one or the
// new one, whole. A child saves two versions by turns until it is killed.
TEST(StoryMode, AKillDuringASaveLeavesTheOldFileOrTheNewOne) {
  Harness h;
  StoryProgress a, b;
  a.cleared("campaign", "01", 0, 100, 10);
  for (int i = 0; i < 200; ++i) b.cleared("campaign", "level" + std::to_string(i), i, i * 7, static_cast<float>(i));
  const std::string path = "profiles\\anna.progress";
  h.writeFile("profiles/anna.progress", formatProgress(a));
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) saveProgress(h.m(), path, i % 2 ? a : b);
    }
    // Killed once it has saved some (the file has changed a few times).
    std::string last = h.readFile("profiles/anna.progress");
    for (int changes = 0, polls = 0; changes < 3 + round && polls < 2000000; ++polls) {
      const std::string now = h.readFile("profiles/anna.progress");
      if (now != last) ++changes, last = now;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string left = h.readFile("profiles/anna.progress");
    EXPECT_TRUE(left == formatProgress(a) || left == formatProgress(b)) << "round " << round << ": " << left.size()
                                                                        << " bytes";
  }
}

// The second level of a set begins with the lives the first left: its
// recording keeps them, and the replay checks clean.
TEST(StoryMode, ALevelBegunWithCarriedLivesReplaysClean) {
  Harness h;
  Game& g = h.g();
  setUpPlayer(h);
  openStoryMode(g);
  startStorySet(g, setIndex(g, "levels/mine"), 0);
  ASSERT_NO_FATAL_FAILURE(clearLevel(h));
  g.playerRecord->lives = 6;

  const std::string path = (h.dir() / "second.sfr").string();
  startRecording(g, path, h.m().writeFile(path));
  h.tap(media::KEY_SPACE);
  GameBot bot(g, h.backend());
  for (int f = 0; f < 400 && h.state() != "started"; ++f) bot.step();
  bot.key(media::KEY_X);   // every brick gone
  for (int f = 0; f < 5 && h.state() != "completed"; ++f) bot.step();
  ASSERT_EQ(h.state(), "completed");
  stopRecording(g);

  std::ostringstream out, err;
  EXPECT_EQ(replayCheckMain({path}, out, err), 0) << out.str() << err.str();
  EXPECT_NE(out.str().find("lives 6"), std::string::npos) << out.str();
}

}  // namespace
