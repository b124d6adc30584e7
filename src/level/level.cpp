#include "level/level.h"

#include <vector>

#include "core/game.h"
#include "game/brick.h"
#include "level/editor_state.h"

std::string formatBrickLine(const TBrick& b) { return formatLevelLine(b.def()); }

void renumberBricks(Game& g) {
  int id = 1;
  for (const auto& b : g.bricks) b->id = id++;
}

bool saveLevel(Game& g, const std::string& path) {
  renumberBricks(g);
  std::vector<BrickDef> defs;
  defs.reserve(g.bricks.count());
  for (const auto& b : g.bricks) defs.push_back(b->def());
  if (!writeLevelFile(g.media, path, defs)) {
    g.logLine("could not save level to " + path);
    return false;
  }
  return true;
}

void loadLevel(Game& g, const std::string& path) {
  std::vector<LevelRecord> records;
  if (!readLevelRecords(g.media, path, records)) g.fatal("could not open file openfile");
  g.poweruplist.clear();
  g.bricks.clear();
  g.editor->selectionlist.clear();
  for (const LevelRecord& r : records) TBrick::create(g, r);
}
