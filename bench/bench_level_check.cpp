// Cost of the check a server makes of every level offered for sharing, on
// the largest files it reads: a level of the most bricks it takes, as the
// editor writes it, and a file of the largest size made of the shortest
// lines (the most records a read can make). The server does it on its event
// loop, so it must stay within a few milliseconds.
// Usage: bench_level_check [repetitions]   (default 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "level/level_check.h"
#include "level/level_file.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string editorLevel(std::size_t n) {
  std::vector<BrickDef> bricks;
  for (std::size_t i = 0; i < n; ++i) {
    BrickDef d;
    d.shapeId = static_cast<int>(i % 6) + 1;
    d.x = static_cast<float>(40 + i * 7 % 720) + 0.5f;
    d.y = static_cast<float>(40 + i / 100 % 24 * 10);
    d.red = static_cast<int>(i * 37 % 256);
    d.alpha = 0.75f;
    d.hits = 3;
    d.powerUpKind = static_cast<int>(i % 14);
    d.id = static_cast<int>(i) + 1;
    bricks.push_back(d);
  }
  return formatLevel(bricks);
}

void measure(const char* what, const std::string& bytes, int reps) {
  std::vector<double> ms;
  std::string problem;
  for (int r = 0; r < reps; ++r) {
    auto t = Clock::now();
    problem = publishProblem(bytes);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s %7zu bytes  median %.2f ms  worst %.2f ms  (%s)\n", what, bytes.size(), ms[ms.size() / 2],
              ms.back(), problem.empty() ? "taken" : problem.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  measure("4000 bricks, as the editor writes them", editorLevel(protocol::maxLevelBricks), reps);
  std::string shortest;
  while (shortest.size() + 2 <= protocol::maxLevelFileBytes) shortest += "1\n";
  measure("256 KB of one-character lines", shortest, reps);
  return 0;
}
