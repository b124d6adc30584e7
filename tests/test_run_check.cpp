// Checking a recorded run as the server does before it keeps a result: a run
// played through to the level's end stands; an edited time, score or input,
// another level, another game version, a tester's key, the editor, a run
// that stops early or a damaged file are each refused with their word.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "app/run_check.h"
#include "core/config.h"
#include "core/protocol.h"
#include "level/level_sets.h"
#include "run_fixture.h"

namespace {

using runfixture::record;
using runfixture::RecordedRun;
using runfixture::withEditedInput;
using runfixture::withVersion;

TEST(RunCheck, ACleanRunStandsAndEveryChangeIsRefusedWithItsWord) {
  harness::Harness h;
  const RecordedRun run = record(h);
  ASSERT_EQ(run.state, "completed");
  const std::string level = levelIdentity(harness::kDefaultLevel);

  const RunReport clean = checkRun(run.bytes);
  EXPECT_TRUE(clean.ok()) << clean.refusal << ": " << clean.detail;
  EXPECT_TRUE(clean.completed);
  EXPECT_EQ(clean.level, level);
  EXPECT_EQ(clean.gameVersion, gameVersion);
  EXPECT_EQ(clean.time, run.time);
  EXPECT_EQ(clean.score, run.score);
  EXPECT_GT(clean.score, 0);
  std::ostringstream out, err;
  EXPECT_EQ(replayCheckMain({(h.dir() / "run.sfr").string()}, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("level " + level + ": cleared at "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("a run the online tables take as verified"), std::string::npos) << out.str();

  // The time travels as the protocol writes it (nine digits): that still
  // matches the float the game kept.
  const RunClaim honest{level, std::stod(protocol::formatTime(run.time)), run.score};
  struct Case {
    const char* what;
    std::string bytes;
    RunClaim claim;
    const char* refusal;
  };
  const Case cases[] = {
      {"honest", run.bytes, honest, ""},
      {"a better time", run.bytes, {level, run.time - 0.5, run.score}, "forged"},
      {"a higher score", run.bytes, {level, honest.time, run.score + 10}, "forged"},
      {"an edited input", withEditedInput(run.bytes), honest, "forged"},
      {"another level named", run.bytes, {"000001", honest.time, run.score}, "other-level"},
      {"another game version", withVersion(run.bytes, "v0.65 alpha"), honest, "other-version"},
      {"an older recording format", runfixture::withFormatVersion(run.bytes, replay::kFormatVersion - 1), honest,
       "other-version"},
      {"cut inside the header", run.bytes.substr(0, 20), honest, "damaged"},
  };
  for (const Case& c : cases) {
    const RunReport r = checkRun(c.bytes, &c.claim);
    EXPECT_EQ(r.refusal, c.refusal) << c.what << ": " << r.detail;
  }
  EXPECT_EQ(checkRun(run.bytes, &honest, {.maxBytes = run.bytes.size() - 1}).refusal, "too-large");
  EXPECT_EQ(checkRun(run.bytes, &honest, {.cpuSeconds = 0}).refusal, "too-long");

  // Several checks at once, as the server's workers run them, agree.
  std::vector<RunReport> reports(3);
  std::vector<std::thread> threads;
  for (RunReport& r : reports) threads.emplace_back([&] { r = checkRun(run.bytes, &honest); });
  for (std::thread& t : threads) t.join();
  for (const RunReport& r : reports) {
    EXPECT_TRUE(r.ok()) << r.refusal << ": " << r.detail;
    EXPECT_EQ(r.frames, clean.frames);
  }
}

TEST(RunCheck, TestersKeysAndTheEditorMakeARunIneligibleAndAnEarlyEndIsIncomplete) {
  struct Case {
    std::vector<int> keys;
    int frames;
    const char* refusal;
  };
  // A key's use is enough, cleared or not: the checks stop at the first.
  const Case cases[] = {
      {{media::KEY_X}, 30000, "shortcut"},
      {{media::KEY_1}, 5, "shortcut"},
      {{media::KEY_UP}, 5, "shortcut"},
      {{media::KEY_DOWN}, 5, "shortcut"},
      {{media::KEY_E}, 5, "edited"},
      {{}, 100, "incomplete"},
  };
  for (const Case& c : cases) {
    harness::Harness h;
    const RecordedRun run = record(h, c.keys, c.frames);
    const RunReport r = checkRun(run.bytes);
    EXPECT_EQ(r.refusal, c.refusal) << "keys " << c.keys.size() << " first " << (c.keys.empty() ? 0 : c.keys[0])
                                    << ": " << r.detail;
    // shardfall-replay tells the same.
    std::ostringstream out, err;
    EXPECT_EQ(replayCheckMain({(h.dir() / "run.sfr").string()}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find(std::string("not for the online tables: ") + c.refusal), std::string::npos)
        << out.str();
  }
}

}  // namespace
