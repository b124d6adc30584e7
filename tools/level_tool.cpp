// shardfall-level: looks at and rewrites level files with the game's own
// loader and writer.
//
//   shardfall-level show FILE        the bricks the game would create, one per line
//   shardfall-level resave IN OUT    loads IN and saves it as OUT, as the editor would
//
// Where the game would stop with a fatal error the tool prints
// "line N: reason" to standard error and exits with status 1 (line 0 when the
// file itself cannot be opened). Usage errors exit with status 2.
#include <iostream>
#include <string>
#include <vector>

#include "app/game.h"
#include "game/brick.h"
#include "level/level.h"
#include "media/media.h"

namespace {

int usage() {
  std::cerr << "usage: shardfall-level show FILE\n"
               "       shardfall-level resave IN OUT\n";
  return 2;
}

// Reports what would stop the game; false when loading would fail.
bool check(media::Media& m, const std::string& path) {
  std::vector<LevelRecord> records;
  if (!readLevelRecords(m, path, records)) {
    std::cerr << "line 0: could not open file " << path << "\n";
    return false;
  }
  for (const LevelRecord& r : records) {
    if (r.shapeId < 1) {
      std::cerr << "line " << r.line << ": shape id " << r.shapeId
                << " is below 1 (the game stops with \"muh\")\n";
      return false;
    }
    if (r.shapeId > 6)
      std::cerr << "line " << r.line << ": warning: shape id " << r.shapeId
                << " matches no shape (the brick is invisible)\n";
    if (r.powerUpKind > 13)
      std::cerr << "line " << r.line << ": warning: power-up kind " << r.powerUpKind
                << " does not exist (the capsule does nothing)\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& cmd = args[0];
  if (!((cmd == "show" && args.size() == 2) || (cmd == "resave" && args.size() == 3))) return usage();

  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);   // the game's log lines must not mix with the listing
  if (!check(m, args[1])) return 1;

  Game g(m);
  try {
    loadLevel(g, args[1]);
  } catch (const FatalError& e) {
    std::cerr << "line 0: " << e.message << "\n";
    return 1;
  }
  if (cmd == "show") {
    for (const auto& b : g.bricks) std::cout << formatBrickLine(*b) << "\n";
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
  }
  if (!saveLevel(g, args[2])) {
    std::cerr << "could not save level to " << args[2] << "\n";
    return 1;
  }
  return 0;
}
