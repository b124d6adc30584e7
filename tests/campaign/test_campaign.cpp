// Every level of the shipped campaign can be cleared: the bot plays each one
// headless through the real game, recorded, within kGameMinutes of game
// time, and the recording checks clean with the replay checker. The
// recordings are kept in the build folder (campaign-replays/NAME.sfr).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "app/game_flow.h"
#include "app/replay.h"
#include "game_bot.h"
#include "harness.h"
#include "level/level_sets.h"
#include "media/embedded.h"
#include "media/headless.h"

namespace {

// The bound of game time for one level, lost lives and countdowns included.
constexpr int kGameMinutes = 10;

std::vector<std::string> campaignLevelNames() {
  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);
  media::registerEmbeddedFiles(m);
  std::vector<std::string> names;
  for (const SetLevel& l : campaignSet(m).levels) names.push_back(l.name);
  return names;
}

class CampaignLevel : public ::testing::TestWithParam<std::string> {};

TEST_P(CampaignLevel, TheBotClearsItAndTheRecordingChecksClean) {
  harness::Harness h;
  Game& g = h.g();
  const std::string name = GetParam();
  const LevelSet campaign = campaignSet(h.m());
  const SetLevel* level = nullptr;
  for (const SetLevel& l : campaign.levels)
    if (l.name == name) level = &l;
  ASSERT_TRUE(level) << name;
  ASSERT_EQ(level->problem, "") << name;

  const std::filesystem::path kept = std::filesystem::path(SF_BINARY_DIR) / "campaign-replays";
  std::filesystem::create_directories(kept);
  const std::string path = (kept / (name + ".sfr")).string();
  std::filesystem::remove(path);
  startRecording(g, path, h.m().writeFile(path));
  startGame(g, level->path);
  ASSERT_EQ(h.state(), "countdown") << name << " did not start";
  const GameBot::Outcome outcome = playLevel(g, h.backend(), kGameMinutes * 60 * 60);
  const int frames = outcome.frames;
  // Out of the game: the recording ends with the menu.
  stopRecording(g);
  EXPECT_EQ(outcome.state, "completed") << name << " was not cleared within " << kGameMinutes
                                        << " minutes of game time: " << outcome.state << " after " << frames
                                        << " frames, " << outcome.bricksLeft << " bricks left, " << outcome.lives
                                        << " lives left";

  // The checker's own program, as a player would run it on the file.
  const std::string report = (h.dir() / "check.txt").string();
  const int status = std::system(("'" + std::string(SF_BINARY_DIR) + "/shardfall-replay' '" + path + "' >'" + report +
                                  "' 2>&1").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << h.readFile("check.txt");
  RecordProperty("frames", frames);
}

INSTANTIATE_TEST_SUITE_P(Campaign, CampaignLevel, ::testing::ValuesIn(campaignLevelNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
