// Cost of one frame of ball updates (state "started"), with the brick grid
// and with the plain walk over the brick list, side by side:
//   - a stress field of 1000 balls in motion over 2000 bricks,
//   - the shipped level with 1 and with 50 balls.
// Drawing goes to a headless Media (only recorded; the record is cleared
// every frame). Usage: bench_balls [path/to/default.lvl]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/score_record.h"
#include "core/states.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "level/level.h"
#include "headless_world.h"
#include "media/embedded.h"

namespace {

using bench::World;

World makeWorld() {
  World w = bench::makeHeadlessWorld();
  Game& g = *w.game;
  media::Media& m = *w.media;
  g.ballImage = m.loadImage("incbin::images\\ball.png");
  g.stateManager = std::make_unique<TStateManager>(g);
  g.stateManager->state = "started";
  g.playerRecord = std::make_unique<TScoreRecord>(g);
  g.paddle = std::make_shared<TPaddle>(g);
  g.paddles.append(g.paddle);
  return w;
}

void addBalls(Game& g, int n, int yMax = 560) {
  media::Media& m = g.media;
  for (int i = 0; i < n; ++i) {
    auto b = TBall::create(g, 10, m.randInt(30, 770), m.randInt(40, yMax));
    b->xvel = m.randFloat(-0.5f, 0.5f);
    b->yvel = m.randFloat(-1.0f, 1.0f);
    if (b->yvel == 0) b->yvel = -0.5f;
  }
}

// The stress field: 2000 bricks in stacks on a 19 x 6 lattice of spots 40
// pixels apart (as an editor paste leaves copies on top of each other), so the
// list is long while the balls still find room to fly. Bricks never break, so
// every frame sees the same field.
void stressField(Game& g) {
  const int shapes[4] = {1, 2, 5, 6};
  for (int i = 0; i < 2000; ++i) {
    const int spot = i % (19 * 6);
    TBrick::create(g, {.shapeId = shapes[g.media.randInt(0, 3)], .x = static_cast<float>(30 + 40 * (spot % 19)), .y = static_cast<float>(40 + 40 * (spot / 19)), .red = 200, .green = 120, .blue = 40, .hits = 1000000000});
  }
  addBalls(g, 1000);
}

// The same count of bricks scattered at random over the brick zone: they
// overlap everywhere, so nearly every ball in the zone strikes one at once.
void denseField(Game& g) {
  for (int i = 0; i < 2000; ++i)
    TBrick::create(g, {.shapeId = g.media.randInt(1, 6), .x = static_cast<float>(g.media.randInt(20, 780)), .y = static_cast<float>(g.media.randInt(30, 280)), .red = 200, .green = 120, .blue = 40, .hits = 1000000000});
  addBalls(g, 1000);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median milliseconds per frame: `rounds` freshly built fields, each run for
// a short warm-up and then `frames` measured frames (balls fall out as in
// play, so a round is kept short).
double measure(const std::function<void(Game&)>& build, void (*update)(Game&), int rounds, int frames,
               size_t& ballsLeft) {
  std::vector<double> times;
  ballsLeft = 0;
  for (int r = 0; r < rounds; ++r) {
    World w = makeWorld();
    Game& g = *w.game;
    g.media.seedRnd(1000 + r);
    build(g);
    for (int f = 0; f < frames + 3; ++f) {
      w.media->clearScreen();
      auto t0 = std::chrono::steady_clock::now();
      update(g);
      auto t1 = std::chrono::steady_clock::now();
      if (f >= 3) times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    ballsLeft += g.balls.count();
  }
  return median(times);
}

void row(const char* name, const std::function<void(Game&)>& build, int rounds, int frames) {
  size_t leftGrid = 0, leftPlain = 0;
  double grid = measure(build, updateAllBalls, rounds, frames, leftGrid);
  double plain = measure(build, updateAllBallsPlainScan, rounds, frames, leftPlain);
  std::printf("%-30s grid %8.4f ms   plain scan %8.4f ms   speed-up %5.1fx   (balls at the end %zu/%zu)\n", name,
              grid, plain, grid > 0 ? plain / grid : 0.0, leftGrid, leftPlain);
}

}  // namespace

int main(int argc, char** argv) {
  std::string level = argc > 1 ? argv[1] : "assets/default.lvl";
  {
    World probe = makeWorld();
    std::vector<LevelRecord> records;
    if (!readLevelRecords(*probe.media, level, records)) {
      std::fprintf(stderr, "cannot read %s (pass the shipped level's path)\n", level.c_str());
      return 1;
    }
  }
  std::printf("median cost of one frame of updateAllBalls\n");
  row("stress 1000 balls/2000 bricks", stressField, 3, 40);
  row("dense 1000 balls/2000 bricks", denseField, 3, 40);
  auto shipped = [&](int n) {
    return [&level, n](Game& g) {
      loadLevel(g, level);
      addBalls(g, n, 300);   // in and just below the bricks, where the work is
    };
  };
  row("shipped level, 1 ball", shipped(1), 40, 30);
  row("shipped level, 50 balls", shipped(50), 40, 30);
  return 0;
}
