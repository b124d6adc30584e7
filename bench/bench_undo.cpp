// Cost of the editor's history on a level of 2000 bricks (one in five with a
// capsule): the time one change takes to record, one undo and one redo of
// changes of several kinds, and the memory the history holds after 500
// changes, of an everyday mix and of the heaviest kind (a load with L that
// replaces the whole level by a different one).
// Usage: bench_undo [repetitions]   (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/states.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "headless_world.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::World;

// Each call gives a fresh Game in the edit state with power-up kinds loaded, so capsules can be
// put into bricks.
World makeWorld() {
  World w = bench::makeHeadlessWorld();
  Game& g = *w.game;
  loadPowerUpKinds(g);
  g.stateManager = std::make_unique<TStateManager>(g);
  g.stateManager->state = states::edit;
  return w;
}

std::vector<BrickDef> randomLevel(media::Media& m, int n) {
  std::vector<BrickDef> defs;
  for (int i = 0; i < n; ++i)
    defs.push_back({.shapeId = m.randInt(1, 6), .x = static_cast<float>(m.randInt(20, 630)),
                    .y = static_cast<float>(m.randInt(30, 540)), .red = m.randInt(0, 255),
                    .green = m.randInt(0, 255), .blue = m.randInt(0, 255), .alpha = 1.0f, .hits = m.randInt(1, 3),
                    .powerUpKind = m.randInt(0, 4) == 0 ? m.randInt(1, 13) : 0, .id = i + 1});
  return defs;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Times {
  double median, worst;
};

// The median is the upper middle for an even count; v must not be empty, which reps of at least 1
// ensures.
Times summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

// A change made once, then undone and redone `reps` times, each timed.
void undoRedo(Game& g, const char* what, const std::function<void()>& change, int reps) {
  // The change is timed once, its recording included; each pair then undoes and redoes it, so the
  // level ends in the changed state and the next call's change stacks on top of it.
  const auto t0 = Clock::now();
  change();
  const double recorded = micros(Clock::now() - t0);
  std::vector<double> undos, redos;
  for (int i = 0; i < reps; ++i) {
    auto a = Clock::now();
    if (!undoChange(g)) std::abort();
    auto b = Clock::now();
    if (!redoChange(g)) std::abort();
    auto c = Clock::now();
    undos.push_back(micros(b - a));
    redos.push_back(micros(c - b));
  }
  const Times u = summarise(undos), r = summarise(redos);
  std::printf("  %-44s change %8.1f us   undo %7.1f us (worst %7.1f)   redo %7.1f us (worst %7.1f)\n", what,
              recorded, u.median, u.worst, r.median, r.worst);
}

double mib(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("shardfall-bench-undo-" + std::to_string(Clock::now().time_since_epoch().count()));
  fs::create_directories(dir);

  World w = makeWorld();
  Game& g = *w.game;
  media::Media& m = *w.media;
  m.seedRnd(7);
  // The level files are opened by relative name, so the folder must be current before they are
  // written or loaded.
  if (!m.changeDir(dir.string())) return 1;
  const std::vector<BrickDef> levelA = randomLevel(m, 2000), levelB = randomLevel(m, 2000);
  writeLevelFile(m, "a.lvl", levelA);
  writeLevelFile(m, "b.lvl", levelB);
  loadLevel(g, "a.lvl");   // not a change: the history starts empty

  std::printf("level: %zu bricks, %zu capsules; %d undo/redo pairs per kind (median and worst)\n", g.bricks.count(),
              g.poweruplist.count(), reps);
  // Copies the brick list on each call, and at() throws when i is out of range.
  auto nth = [&](size_t i) { return g.bricks.toVector().at(i); };
  undoRedo(g, "move one brick", [&] { moveBrick(g, *nth(1000), 321, 123); }, reps);
  undoRedo(g, "erase one brick (the rest renumbered)", [&] { eraseBrick(g, *nth(500)); }, reps);
  undoRedo(g, "lay a copy", [&] { layCopy(g, *nth(10)); }, reps);
  undoRedo(g, "put a capsule into a brick", [&] { putNewCapsule(g, *nth(1200), 5, 0, 0); }, reps);
  undoRedo(
      g, "drag 200 selected bricks (select + drag)",
      [&] {
        const std::vector<std::shared_ptr<TBrick>> all = g.bricks.toVector();
        // Every tenth of the 2000 bricks (one erased and one copied since), so 200 are selected.
        for (size_t i = 0; i < all.size(); i += 10) selectBrick(g, all[i]);
        beginCarry(g);
        carrySelection(g, 7, -5);
        finishCarry(g);
      },
      reps);
  deselectAll(g);
  undoRedo(g, "paste 200 bricks", [&] {
    std::vector<std::shared_ptr<TBrick>> sources;
    const std::vector<std::shared_ptr<TBrick>> all = g.bricks.toVector();
    // The same stride picks 200 sources for layCopies.
    for (size_t i = 0; i < all.size(); i += 10) sources.push_back(all[i]);
    layCopies(g, sources);
  }, reps);
  deselectAll(g);
  undoRedo(g, "reverse the order (Space)", [&] { reverseBricks(g); }, reps);
  // Replaces the level with level B as a recorded change, unlike the loadLevel above.
  undoRedo(g, "L: load a different level of 2000 bricks", [&] { reloadLevel(g, "b.lvl"); }, reps);

  // Memory for 500 changes, each in a game of its own with an empty
  // history over level A. An everyday mix: moves, erasures, copies,
  // capsules, drags of a selection, a reverse now and then.
  auto memory = [&](const char* what, const std::function<void(Game&, int)>& change) {
    // Every run gets its own world, seeded 11 and starting from level A, so the two mixes begin
    // alike; first keeps the history size after change 0.
    World v = makeWorld();
    Game& vg = *v.game;
    v.media->seedRnd(11);
    if (!v.media->changeDir(dir.string())) std::abort();
    loadLevel(vg, "a.lvl");
    size_t first = 0;
    for (int i = 0; i < 500; ++i) {
      change(vg, i);
      if (i == 0) first = vg.editor->history.bytes();
    }
    std::printf("memory, 500 changes, %s: %zu steps held, %.2f MiB (after the first: %.2f MiB, mostly the history's "
                "copy of the level)\n",
                what, vg.editor->history.undoSteps(), mib(vg.editor->history.bytes()), mib(first));
  };
  memory("an everyday mix", [&](Game& vg, int i) {
    media::Media& vm = vg.media;
    auto any = [&] {
      return vg.bricks.toVector().at(static_cast<size_t>(vm.randInt(0, static_cast<int>(vg.bricks.count()) - 1)));
    };
    // Ten changes: 3 moves, 2 erasures, 2 copies, 1 capsule, 1 drag and 1 reverse; erasures and
    // copies balance, so the count stays near 2000.
    switch (i % 10) {
      case 0: case 1: case 2:
        moveBrick(vg, *any(), static_cast<float>(vm.randInt(20, 630)), static_cast<float>(vm.randInt(30, 540)));
        break;
      case 3: case 4: eraseBrick(vg, *any()); break;
      case 5: case 6: layCopy(vg, *any()); break;
      case 7: putNewCapsule(vg, *any(), vm.randInt(1, 13), 0, 0); break;
      case 8:
        // Random picks can repeat, so a drag carries up to 20 bricks.
        for (int k = 0; k < 20; ++k) selectBrick(vg, any());
        beginCarry(vg);
        carrySelection(vg, 3, 4);
        finishCarry(vg);
        deselectAll(vg);
        break;
      default: reverseBricks(vg); break;
    }
  });
  memory("the heaviest kind (L replacing the whole level)",
         [&](Game& vg, int i) { reloadLevel(vg, i % 2 ? "a.lvl" : "b.lvl"); });
  std::printf("(the history keeps every change within %.0f MiB, and the last %zu whatever they take)\n",
              mib(LevelHistory::kByteBudget), LevelHistory::kKeptChanges);

  // Removes the folder and both level files.
  fs::remove_all(dir);
  return 0;
}
