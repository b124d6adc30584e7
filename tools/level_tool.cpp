// shardfall-level: looks at and rewrites level files with the game's own
// level file reader and writer (no window, no game).
//
//   shardfall-level show FILE        the bricks the game would create, one per line
//   shardfall-level resave IN OUT    loads IN and saves it as OUT, as the editor would
//   shardfall-level check FILE       whether a server takes the level to share it
//
// Where the game could not load the level the tool prints "line N: reason"
// to standard error and exits with status 1 (line 0 when the file itself
// cannot be opened). Blank lines are no bricks. Usage errors exit with status 2. Bricks the
// game loads but no ball can ever break (and other oddities) are warned
// about on standard error as "line N: warning: ...", with status 0.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "level/level_check.h"
#include "level/level_file.h"
#include "media/media.h"

namespace {

const char* const kUsage =
    "usage: shardfall-level show FILE\n"
    "       shardfall-level resave IN OUT\n"
    "       shardfall-level check FILE\n"
    "       shardfall-level --help\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

// Reads the file and reports what would stop the game; false when loading
// would fail.
bool check(media::Media& m, const std::string& path, std::vector<LevelRecord>& records) {
  if (!readLevelRecords(m, path, records)) {
    std::cerr << "line 0: could not open file " << path << "\n";
    return false;
  }
  const std::string problem = levelProblem(records);
  for (const LevelRecord& r : records) {
    if (r.shapeId < 1) {
      // The game shows the same words when it cannot load the level.
      std::cerr << problem << " (the game does not load the level)\n";
      return false;
    }
    for (const std::string& w : recordWarnings(r)) std::cerr << w << "\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& cmd = args[0];
  if (args.size() == 1 && (cmd == "--help" || cmd == "-h")) {
    std::cout << kUsage
              << "  show FILE      list the bricks a game creates from the level FILE; name the line of\n"
                 "                 any fault that keeps the game from loading it (exit status 1) and\n"
                 "                 warn about bricks no ball can break\n"
                 "  resave IN OUT  write the level IN to OUT as the game saves it\n"
                 "  check FILE     say whether a server takes FILE as a shared level; if not, why\n"
                 "                 (exit status 1)\n";
    return 0;
  }
  if (!((cmd == "show" && args.size() == 2) || (cmd == "resave" && args.size() == 3) ||
        (cmd == "check" && args.size() == 2)))
    return usage();

  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);
  if (cmd == "check") {
    std::vector<uint8_t> raw;
    if (!m.readAllBytes(args[1], raw)) {
      std::cerr << "line 0: could not open file " << args[1] << "\n";
      return 1;
    }
    const std::string problem =
        publishProblem(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    if (!problem.empty()) {
      std::cerr << problem << "\n";
      return 1;
    }
    std::cout << "the level can be shared\n";
    return 0;
  }
  std::vector<LevelRecord> records;
  if (!check(m, args[1], records)) return 1;

  // The bricks as a fresh game creates them: an id of 0 takes the number of
  // bricks made before it.
  std::vector<BrickDef> bricks;
  for (const LevelRecord& r : records) {
    BrickDef d = r;
    d.id = createdBrickId(r.id, static_cast<int>(bricks.size()));
    bricks.push_back(d);
  }
  if (cmd == "show") {
    for (const BrickDef& d : bricks) std::cout << formatLevelLine(d) << "\n";
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
  }
  // Saved as the editor saves: ids 1..N in list order.
  for (size_t i = 0; i < bricks.size(); ++i) bricks[i].id = static_cast<int>(i) + 1;
  if (!writeLevelFile(m, args[2], bricks)) {
    std::cerr << "could not save level to " << args[2] << "\n";
    return 1;
  }
  return 0;
}
