#include "level/level.h"

#include <vector>

#include "core/game.h"
#include "game/brick.h"
#include "level/editor_state.h"
#include "ui/widgets.h"

std::string formatBrickLine(const TBrick& b) { return formatLevelLine(b.def()); }

void renumberBricks(Game& g) {
  int id = 1;
  for (const auto& b : g.bricks) b->id = id++;
}

std::vector<BrickDef> levelForSaving(Game& g) {
  // The whole level, in the order it is drawn: g.bricks, then the selected
  // bricks (the selection is the editor's view of some of the level's
  // bricks, never a reason to leave them out of the file). Numbered 1..N in
  // that order, in memory as in the file.
  renumberBricks(g);
  int id = static_cast<int>(g.bricks.count()) + 1;
  for (const auto& b : g.editor->selectionlist) b->id = id++;
  std::vector<BrickDef> defs;
  defs.reserve(g.bricks.count() + g.editor->selectionlist.count());
  for (const auto& b : g.bricks) defs.push_back(b->def());
  for (const auto& b : g.editor->selectionlist) defs.push_back(b->def());
  return defs;
}

bool saveLevel(Game& g, const std::string& path) {
  const std::vector<BrickDef> defs = levelForSaving(g);
  if (!writeLevelFile(g.media, path, defs)) {
    g.logLine("could not save level to " + path);
    return false;
  }
  g.logLine("saved level to " + path + ": " + std::to_string(defs.size()) + " bricks");
  return true;
}

bool readLevelForGame(Game& g, const std::string& path, std::vector<LevelRecord>& records, std::string* bytes) {
  std::string problem;
  if (!readLevelRecords(g.media, path, records, bytes)) problem = "line 0: could not open file";
  else problem = levelProblem(records);
  if (problem.empty()) return true;
  g.logLine("could not load level " + path + ": " + problem);
  // Above the middle of the screen: the click on the menu's Time Attack
  // that asked for the level would otherwise land on the window's OK
  // button and close it at once.
  g.notificationWindow->show("Level not loaded:", path + "\n" + problem, 300, 140);
  records.clear();
  return false;
}

void replaceLevel(Game& g, const std::vector<LevelRecord>& records) {
  g.poweruplist.clear();
  g.bricks.clear();
  g.editor->selectionlist.clear();
  for (const LevelRecord& r : records) TBrick::create(g, r);
}

bool loadLevel(Game& g, const std::string& path) {
  std::vector<LevelRecord> records;
  if (!readLevelForGame(g, path, records)) return false;
  replaceLevel(g, records);
  return true;
}
