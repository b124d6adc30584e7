// Races against a ghost, headless: the player's game is a recorded run
// played again, the ghost another recording stepped beside it frame by
// frame. A run raced against itself ties on the very frame; a slower ghost
// loses and a faster one wins; a ghost that does not replay as recorded,
// or of another level or version, or helped by the editor, is refused with
// its reason before any race.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/race.h"
#include "app/run_check.h"
#include "app/replay.h"
#include "core/game.h"
#include "core/score_record.h"
#include "app/game_flow.h"
#include "level/ghosts.h"
#include "level/level_sets.h"
#include "level/story.h"
#include "menu/profiles.h"
#include "run_fixture.h"

namespace {

using runfixture::RecordedRun;

// A bot's run of the small level, in a harness of its own (a harness works
// in a folder of its own: one game at a time). `slowFrames`: the right
// button held that many frames early in play, so the level takes more
// frames to clear. `racing`: played by a race's rules; else with slow
// motion on the right button switched off when `slowOff`. `slowest`: the
// lowest time scale play had.
RecordedRun freshRun(int slowFrames = 0, std::vector<int> keys = {}, int frames = 30000, bool racing = false,
                     bool slowOff = false, float* slowest = nullptr) {
  harness::Harness h;
  h.g().racing = racing;
  if (slowOff) h.g().slowMotionOnRightButton = false;
  float lowest = 1;
  RecordedRun run = runfixture::record(h, std::move(keys), frames, [&](GameBot& bot, int played) {
    lowest = std::min(lowest, h.g().timeScale);
    bot.slowMotion(played >= 60 && played < 60 + slowFrames);
  });
  if (slowest) *slowest = lowest;
  return run;
}

struct Raced {
  std::string refusal;
  std::string verdict;
  uint32_t playerFrame = 0, ghostFrame = 0;
};

// Plays `player` again in a fresh game, racing `ghost` on the small level.
Raced race(const std::string& player, const std::string& ghost, RaceChoice::Ghost kind = RaceChoice::File,
           const std::string& levelPath = "") {
  harness::Harness h;
  Game& g = h.g();
  h.writeFile("small.lvl", harness::kDefaultLevel);
  h.writeFile("other.lvl", std::string(harness::kDefaultLevel) + "\n");
  g.race = std::make_unique<TRace>();
  TRace& r = *g.race;
  r.choice = {RaceChoice::Race, kind, levelPath, "", "ghost.sfr"};
  r.ghostBytes = ghost;
  Raced out;
  out.refusal = checkGhostNow(g, r);
  if (!out.refusal.empty()) return out;
  EXPECT_TRUE(armGhost(g, r)) << r.notice;
  const ReplayResult played = checkReplay(g, player);
  EXPECT_EQ(played.status, 0) << played.error << played.divergence;
  out.verdict = raceVerdict(g);
  out.playerFrame = r.playerClearFrame;
  out.ghostFrame = r.ghostClearFrame;
  return out;
}

TEST(Race, ARunRacedAgainstItselfTiesOnTheSameFrameAndASlowerOneLoses) {
  const RecordedRun fast = freshRun();
  float slowest = 1;
  const RecordedRun slow = freshRun(200, {}, 30000, false, false, &slowest);
  EXPECT_LT(slowest, 0.5f);   // the right button did slow it
  ASSERT_EQ(fast.state, "completed");
  ASSERT_EQ(slow.state, "completed");

  const Raced self = race(fast.bytes, fast.bytes);
  EXPECT_EQ(self.refusal, "");
  EXPECT_GT(self.playerFrame, 100u);
  EXPECT_EQ(self.playerFrame, self.ghostFrame);
  EXPECT_EQ(self.verdict, "A tie: both cleared the level on the same frame.");

  // A pause would stop the ghost too; slow motion is the player's own loss.
  const Raced won = race(fast.bytes, slow.bytes);
  EXPECT_GT(won.ghostFrame, won.playerFrame);
  EXPECT_EQ(won.verdict.rfind("You won by ", 0), 0u) << won.verdict;
  const Raced lost = race(slow.bytes, fast.bytes);
  EXPECT_EQ(lost.verdict.rfind("The ghost won by ", 0), 0u) << lost.verdict;
  EXPECT_EQ(won.verdict.substr(11), lost.verdict.substr(17));   // by the same margin
}

TEST(Race, AGhostThatCannotRaceIsRefusedWithItsReason) {
  const RecordedRun run = freshRun();
  const RecordedRun edited = freshRun(0, {media::KEY_E}, 120);
  ASSERT_EQ(run.state, "completed");
  struct Case {
    const char* what;
    std::string bytes;
    RaceChoice::Ghost kind;
    std::string level;
    const char* reason;
  };
  const Case cases[] = {
      {"no recording", "a level, not a recording", RaceChoice::File, "", "not a Shardfall replay"},
      {"another version", runfixture::withVersion(run.bytes, "v0.1"), RaceChoice::File, "",
       "recorded by Shardfall v0.1"},
      {"an edited input", runfixture::withEditedInput(run.bytes), RaceChoice::File, "",
       "does not play back as it was recorded"},
      {"another level", run.bytes, RaceChoice::Own, "other.lvl", "recorded on another level"},
      {"the editor used", edited.bytes, RaceChoice::File, "", "the editor was used in it"},
  };
  for (const Case& c : cases) {
    const Raced r = race(run.bytes, c.bytes, c.kind, c.level);
    EXPECT_NE(r.refusal.find(c.reason), std::string::npos) << c.what << ": " << r.refusal;
    EXPECT_EQ(r.refusal.rfind("This ghost cannot race: ", 0), 0u) << c.what << ": " << r.refusal;
  }
}

// Slow motion switched off in the settings, or closed by a race: the right
// button held does nothing, and the recording says so, so that its replay
// (the server's check among them) plays by the same rules.
TEST(Race, TheRulesAGameIsPlayedByTravelWithItsRecording) {
  for (const bool racing : {false, true}) {
    float slowest = 0;
    const RecordedRun run = freshRun(200, {}, 30000, racing, !racing, &slowest);
    ASSERT_EQ(run.state, "completed") << racing;
    EXPECT_EQ(slowest, 1.0f) << racing;
    const RunReport report = checkRun(run.bytes);
    EXPECT_TRUE(report.ok()) << racing << ": " << report.refusal << " " << report.detail;
  }
}

// The player is the profile "anna", whose files are in profiles/.
void playAsAnna(harness::Harness& h) {
  h.g().currentProfile->name = "anna";
  h.g().currentProfile->fileName = "anna.pro";
  h.writeFile("profiles/anna.pro", "");
}

// In a race E and the right button do nothing but say why, on the HUD.
TEST(Race, TheEditorAndSlowMotionAreClosedInARaceAndTheHudSaysSo) {
  const RecordedRun run = freshRun();
  harness::Harness h;
  Game& g = h.g();
  h.writeFile("small.lvl", harness::kDefaultLevel);
  openMultiplayer(g);
  TRace& r = *g.race;
  r.choice = {RaceChoice::Race, RaceChoice::File, "", "", "ghost.sfr"};
  r.ghostBytes = run.bytes;
  ASSERT_EQ(checkGhostNow(g, r), "");
  startRace(g);
  ASSERT_TRUE(h.stepUntil("started"));
  h.tap(media::KEY_E);
  h.step(2);
  EXPECT_EQ(h.state(), "started");
  EXPECT_TRUE(h.hasText("The editor is off in a race"));
  h.mouseDown(2);
  h.step(30);
  EXPECT_EQ(g.timeScale, 1.0f);
  EXPECT_EQ(g.slowMotion->mode, "up");
  EXPECT_TRUE(h.hasText("Slow motion is off in a race"));
  h.mouseUp(2);
  EXPECT_TRUE(h.hasText("Race: small"));
}

// The profile keeps its fastest clear of each level as a ghost, and a
// slower clear leaves it be; the Multiplayer screen offers it.
TEST(Race, TheProfilesBestRunIsKeptAndOfferedAsAGhost) {
  harness::Harness h;
  Game& g = h.g();
  playAsAnna(h);
  h.writeFile("small.lvl", harness::kDefaultLevel);
  startRecording(g, "", nullptr);
  auto play = [&](int pauseFrames) {
    GameBot bot(g, h.backend());
    bot.aim = true;
    startGame(g, "small.lvl");
    int played = 0;
    for (int f = 0; f < 60000 && h.state() != "completed"; ++f) {
      if (h.state() == "started" && ++played == 30 && pauseFrames) {
        bot.slowMotion(true);   // slower on the clock
        for (int i = 0; i < pauseFrames; ++i) bot.step();
        bot.slowMotion(false);
      }
      bot.step();
    }
    EXPECT_EQ(h.state(), "completed");
    bot.step();   // the frame after the clear keeps the run
    return g.playerRecord->time;
  };
  const std::string folder = ghostFolder("anna.pro");
  const std::string level = levelIdentity(harness::kDefaultLevel);
  const float first = play(0);
  float kept = 0;
  ASSERT_TRUE(keptGhostTime(h.m(), folder, level, kept));
  EXPECT_EQ(kept, first);
  ASSERT_TRUE(h.exists("profiles/anna.ghosts/" + level + ".sfr"));
  EXPECT_EQ(g.story->ghostNotKept, "");
  std::string bytes, error;
  ASSERT_EQ(readReplayFile(h.m(), ghostRecordingPath(folder, level), bytes, error), ReplayFileRead::Ok) << error;
  EXPECT_TRUE(checkRun(bytes).completed);

  const float slower = play(200);
  ASSERT_GT(slower, first);
  ASSERT_TRUE(keptGhostTime(h.m(), folder, level, kept));
  EXPECT_EQ(kept, first);
  stopRecording(g);

  RaceChooser chooser;
  openRaceChooser(g, chooser, "");
  ASSERT_EQ(chooser.ownGhosts.count(level), 1u);
  EXPECT_EQ(chooser.ownGhosts[level], first);
}

// A ghost folder that cannot be made (a file stands in its place): the
// completed screen says the run was not kept; nothing else is lost.
TEST(Race, ABestRunThatCannotBeKeptIsSaidSo) {
  harness::Harness h;
  Game& g = h.g();
  playAsAnna(h);
  h.writeFile("profiles/anna.ghosts", "not a folder");
  h.writeFile("small.lvl", harness::kDefaultLevel);
  startRecording(g, "", nullptr);
  GameBot bot(g, h.backend());
  bot.aim = true;
  startGame(g, "small.lvl");
  for (int f = 0; f < 60000 && h.state() != "completed"; ++f) bot.step();
  ASSERT_EQ(h.state(), "completed");
  bot.step();
  stopRecording(g);
  EXPECT_TRUE(h.hasText(g.story->ghostNotKept));
  EXPECT_TRUE(h.hasLog("could not keep the run to race in profiles\\anna.ghosts"));
  EXPECT_EQ(g.story->ghostNotKept,
            "Your best run could not be kept to race: profiles\\anna.ghosts cannot be written.");
}

}  // namespace

namespace {

// The Multiplayer screen lists every level of a long set: the wheel brings
// the campaign's last one into view, with its World's best when online.
TEST(Race, TheChooserScrollsToTheLastLevelOfTheCampaign) {
  harness::Harness h;
  Game& g = h.g();
  g.highscoresEnabled = 1;
  openMultiplayer(g);
  RaceChooser& c = g.race->chooser;
  ASSERT_GE(c.sets.size(), 2u);
  EXPECT_EQ(c.sets[0].title, "Time Attack");
  c.chosenSet = 1;
  const size_t levels = c.sets[1].playable().size();
  ASSERT_GT(levels, 16u);
  const std::string lastRow = std::to_string(levels) + ". " + c.sets[1].levels.back().name;
  h.step();
  EXPECT_EQ(h.state(), "multiplayer");
  EXPECT_FALSE(h.hasText(lastRow));
  h.inject(media::InputEvent::Wheel, -100);
  h.step(2);
  EXPECT_TRUE(h.hasText(lastRow));
  EXPECT_EQ(c.scrollTop, static_cast<int>(levels) - 16);
}

}  // namespace
