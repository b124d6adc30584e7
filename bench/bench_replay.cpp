// Recorded games: what recording costs a frame, and how fast a ten-minute
// game (36000 frames) is checked.
//
// A bot plays 36000 frames of Time Attack on a busy level (216 bricks, a
// row that cannot be broken so the level never runs out, capsules in a
// fifth of the rest, extra balls every few seconds, slow motion now and
// then) twice on the headless backend: once recorded, once with a tape
// that only gives the same seed, so both play the same game. Then the
// whole checker (shardfall-replay's code: start-up, reading, replaying every
// frame, comparing every hash) runs over the recording, and the server's
// check of an uploaded run, whose cost gives the checks a core makes a
// second of a 3-minute run.
//
// Usage: bench_replay [WORKDIR]   (default: a folder under /tmp)
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/game_bot.h"
#include "app/game_flow.h"
#include "app/replay.h"
#include "app/run_check.h"
#include "core/game.h"
#include "core/score_record.h"
#include "game/brick_def.h"
#include "level/level_file.h"
#include "media/headless.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 36000;

std::string busyLevel() {
  std::vector<BrickDef> bricks;
  int n = 0;
  for (int row = 0; row < 12; ++row) {
    for (int col = 0; col < 18; ++col) {
      BrickDef d;
      d.shapeId = 6;   // 30 x 10
      d.x = 60.0f + col * 40;
      d.y = 60.0f + row * 16;
      d.red = 40 + row * 15, d.green = 120, d.blue = 255 - row * 10;
      d.hits = row == 11 ? 0 : 1 + (row + col) % 3;   // the last row cannot be broken
      d.powerUpKind = row < 11 && ++n % 5 == 0 ? 1 + n % 13 : 0;
      bricks.push_back(d);
    }
  }
  return formatLevel(bricks);
}

// Only the seed: the same game as the recorded one, without recording.
class SeedOnly : public TGameTape {
 public:
  SeedOnly(media::Media& m, uint32_t seed) : TGameTape(m), seed_(seed) {}
  uint32_t gameStarting(Game&, const std::string&, const std::string&) override { return seed_; }
  void gameStarted(Game&) override {}
  void frameBegins(Game&) override {}
  uint32_t frameClock(uint32_t measured) override { return measured; }
  void frameEnded(Game&) override {}
  void pumped(std::vector<media::InputEvent>&) override {}
  Files files() const override { return Files::Pass; }
  void fileOp(media::FileOp&) override {}

 private:
  uint32_t seed_;
};

struct Run {
  double seconds = 0;
  int score = 0, lives = 0;
  std::string state;
};

// Plays the scripted game; with `seedOnly` set the game takes that seed and
// nothing is recorded, otherwise it is recorded to `path`.
Run play(const std::string& dir, const std::string& path, const uint32_t* seedOnly) {
  auto backend = std::make_unique<media::HeadlessBackend>();
  media::HeadlessBackend& b = *backend;
  media::Media m(std::move(backend));
  m.setEcho(false);
  m.seedRnd(1234);
  m.changeDir(dir);
  Game g(m);
  g.startUp();
  if (seedOnly) {
    auto t = std::make_unique<SeedOnly>(m, *seedOnly);
    m.setTap(t.get());
    g.tape = std::move(t);
  } else {
    startRecording(g, path, m.writeFile(path));
  }
  GameBot bot(g, b);
  startGame(g);
  const auto t0 = Clock::now();
  for (int f = 1; f <= kFrames; ++f) {
    bot.slowMotion(f % 1800 > 1500 && f % 1800 < 1600);
    if (f % 600 == 0) bot.key(media::KEY_1);
    bot.step();
  }
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.score = g.playerRecord->score;
  r.lives = g.playerRecord->lives;
  r.state = g.stateManager->state;
  bot.key(media::KEY_ESCAPE);
  bot.step();
  stopRecording(g);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp/shardfall-bench-replay";
  media::Media files(media::makeHeadlessBackend());
  files.setEcho(false);
  files.createDir(dir);
  const std::string level = dir + "/default.lvl";
  auto s = files.writeFile(level);
  if (!s || !s->writeBytes(busyLevel())) {
    std::fprintf(stderr, "cannot write %s\n", level.c_str());
    return 1;
  }
  s->close();
  const std::string path = dir + "/ten-minutes.sfr";

  const Run recorded = play(dir, path, nullptr);
  std::vector<uint8_t> bytes;
  files.readAllBytes(path, bytes);
  replay::ReplayHeader header;
  std::string error, warning;
  if (!openReplay(std::string(bytes.begin(), bytes.end()), header, error, warning)) {
    std::fprintf(stderr, "the recording does not open: %s\n", error.c_str());
    return 1;
  }
  const Run plain = play(dir, path + ".unused", &header.seed);
  if (plain.score != recorded.score || plain.lives != recorded.lives)
    std::fprintf(stderr, "warning: the unrecorded run played another game (score %d, lives %d)\n", plain.score,
                 plain.lives);

  std::printf("game: %d frames (10 minutes at 60 fps), final score %d, lives %d, state %s; %zu bytes recorded "
              "(%.1f bytes a frame)\n",
              kFrames, recorded.score, recorded.lives, recorded.state.c_str(), bytes.size(),
              static_cast<double>(bytes.size()) / kFrames);
  const double withUs = recorded.seconds * 1e6 / kFrames, withoutUs = plain.seconds * 1e6 / kFrames;
  std::printf("recording: %.1f us a frame recorded, %.1f us not recorded: %.1f us a frame for the recording "
              "(%.3f%% of a 16.7 ms frame)\n",
              withUs, withoutUs, withUs - withoutUs, (withUs - withoutUs) / 16667.0 * 100);

  // Wall time counts what the machine's other work takes from us too; the
  // processor time is the checker's own.
  std::ostringstream out, err;
  const auto t0 = Clock::now();
  const std::clock_t c0 = std::clock();
  const int status = replayCheckMain({path}, out, err);
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("check: exit %d, %.3f s wall, %.3f s processor for %d frames (%.0f frames a second), the whole "
              "checker included%s\n",
              status, secs, cpu, kFrames, kFrames / secs, secs < 2.0 ? "" : " -- OVER the 2 s goal");
  std::fputs(out.str().c_str(), stdout);
  std::fputs(err.str().c_str(), stdout);

  // The server's check of an uploaded run, on one core: this level is never
  // cleared, so it replays every frame, as a check of a run that clears its
  // level at the last frame does.
  const std::string all(bytes.begin(), bytes.end());
  const std::clock_t v0 = std::clock();
  const RunReport run = checkRun(all, nullptr, RunLimits{.cpuSeconds = 1e9});
  const double vcpu = static_cast<double>(std::clock() - v0) / CLOCKS_PER_SEC;
  const double perRun = vcpu * 10800 / run.frames;  // a 3-minute run: 10800 frames
  std::printf("server check: %.3f s processor for %u frames (%s); a 3-minute run takes %.3f s: %.1f verifications "
              "a second per core\n",
              vcpu, run.frames, run.refusal.c_str(), perRun, 1 / perRun);
  return status == 0 ? 0 : 1;
}
