// shardfall-replay: checks a recorded game without a window.
//
//   shardfall-replay FILE
//
// Replays every recorded frame as fast as the machine goes and compares the
// game's state with the recording's; prints the final score, time and lives
// and exits 0 when everything matched, 1 naming the first frame whose state
// differs, 2 when the file is no replay this program can read.
#include <iostream>
#include <string>
#include <vector>

#include "app/replay.h"

int main(int argc, char** argv) {
  return replayCheckMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
