#include "level/level_edits.h"

#include "core/game.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/editor_state.h"
#include "level/level.h"

namespace {

// A change of the level counts one revision when the outermost change under
// way ends, so an action built from smaller changes counts once, and the
// history records it as one step.
void openChange(Game& g, bool endsCarry) {
  if (g.editor->changeDepth++ == 0) g.editor->history.beginChange(g, endsCarry);
}

void closeChange(Game& g) {
  EditorState& e = *g.editor;
  if (--e.changeDepth > 0) return;
  ++e.revision;
  e.history.endChange(g);
}

class Change {
 public:
  enum Kind { Plain, EndsCarry };   // EndsCarry: the change ends the drag under way
  explicit Change(Game& g, Kind kind = Plain) : g_(g) { openChange(g, kind == EndsCarry); }
  ~Change() { closeChange(g_); }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;

 private:
  Game& g_;
};

void place(TBrick& b, float x, float y) {
  b.x = x;
  b.y = y;
  if (b.powerUp) {
    b.powerUp->x = x;
    b.powerUp->y = y;
  }
}

// A copy as the editor makes it: the source's fields, its centre cut to
// whole pixels.
BrickDef copyDef(const TBrick& s) {
  BrickDef d = s.def();
  d.x = static_cast<float>(static_cast<int>(s.x));
  d.y = static_cast<float>(static_cast<int>(s.y));
  d.returnIt = 1;
  return d;
}

}  // namespace

LevelChange::LevelChange(Game& g) : g_(g) { openChange(g, false); }
LevelChange::~LevelChange() { closeChange(g_); }

std::shared_ptr<TBrick> createBrick(Game& g, const BrickDef& def) {
  Change c(g);
  return TBrick::create(g, def);
}

std::shared_ptr<TBrick> layCopy(Game& g, const TBrick& source) {
  Change c(g);
  return TBrick::create(g, copyDef(source));
}

void deleteBrick(Game& g, TBrick& b) {
  Change c(g);
  // Wherever it is: a stamp brick stays in g.bricks while a selection
  // exists. The list may hold the only reference: b is not touched after this.
  if (!g.editor->selectionlist.remove(&b)) g.bricks.remove(&b);
  renumberBricks(g);
}

void eraseBrick(Game& g, TBrick& b) {
  Change c(g);
  if (b.powerUp) deleteCapsule(g, *b.powerUp);
  deleteBrick(g, b);
}

void deleteSelection(Game& g) {
  Change c(g);
  for (const auto& b : g.editor->selectionlist.toVector()) eraseBrick(g, *b);
}

std::shared_ptr<TPowerUp> createCapsule(Game& g, int kindId, int x, int y) {
  Change c(g);
  return TPowerUp::create(g, kindId, x, y, 0);
}

std::shared_ptr<TBrick> capsuleHolder(Game& g, const TPowerUp& p) {
  for (const TList<TBrick>* list : {&g.bricks, &g.editor->selectionlist})
    for (const auto& b : *list)
      if (b->powerUp.get() == &p) return b;
  return nullptr;
}

void deleteCapsule(Game& g, TPowerUp& p) {
  Change c(g);
  // The brick's reference may be the last one (a capsule that has left
  // g.poweruplist, or one only the brick holds): it is kept here until the
  // capsule is out of the list too.
  std::shared_ptr<TPowerUp> keep;
  for (const TList<TBrick>* list : {&g.bricks, &g.editor->selectionlist}) {
    for (const auto& b : *list) {
      if (b->powerUp.get() != &p) continue;
      keep = std::move(b->powerUp);
      b->powerUp.reset();
      b->powerUpKind = 0;
    }
  }
  p.remove();
}

void moveBrick(Game& g, TBrick& b, float x, float y) {
  Change c(g);
  place(b, x, y);
}

void moveCapsule(Game& g, TPowerUp& p, float x, float y) {
  Change c(g);
  p.x = x;
  p.y = y;
}

void putCapsule(Game& g, TBrick& b, const std::shared_ptr<TPowerUp>& p) {
  if (!p || b.powerUp == p) return;
  Change c(g);
  if (std::shared_ptr<TBrick> holder = capsuleHolder(g, *p)) {
    holder->powerUp.reset();
    holder->powerUpKind = 0;
  }
  if (b.powerUp) b.powerUp->remove();
  // A capsule carried through test play may have been caught meanwhile: a
  // brick's capsule is always part of the level.
  if (!g.poweruplist.contains(p.get())) g.poweruplist.append(p);
  b.powerUp = p;
  b.powerUpKind = p->kindId;
  p->x = b.x;
  p->y = b.y;
}

std::shared_ptr<TPowerUp> putNewCapsule(Game& g, TBrick& b, int kindId, int x, int y) {
  Change c(g);
  std::shared_ptr<TPowerUp> p = createCapsule(g, kindId, x, y);
  putCapsule(g, b, p);
  return p;
}

std::shared_ptr<TPowerUp> takeCapsule(Game& g, TBrick& b) {
  Change c(g);
  std::shared_ptr<TPowerUp> p = std::move(b.powerUp);
  b.powerUp.reset();
  b.powerUpKind = 0;
  return p;
}

void changeBrick(Game& g, TBrick& b, const BrickDef& def) {
  if (def.shapeId < 1) g.fatal("muh");   // as when such a brick is created
  Change c(g);
  b.setShape(g, def.shapeId);
  b.red = def.red;
  b.green = def.green;
  b.blue = def.blue;
  b.alpha = def.alpha;
  b.hits = def.hits;
  b.id = def.id;
  if (def.powerUpKind != b.powerUpKind) {
    if (b.powerUp) b.powerUp->remove();
    b.powerUp.reset();
    b.powerUpKind = 0;
    if (def.powerUpKind > 0) {
      b.powerUp = TPowerUp::create(g, def.powerUpKind, static_cast<int>(def.x), static_cast<int>(def.y), 0);
      b.powerUpKind = def.powerUpKind;
    }
  }
  place(b, def.x, def.y);
}

void reverseBricks(Game& g) {
  Change c(g);
  g.bricks.reverse();
}

void reloadLevel(Game& g, const std::string& path) {
  // Read first: a file that cannot be loaded leaves the level, and the
  // history, as they were.
  std::vector<LevelRecord> records;
  if (!readLevelForGame(g, path, records)) return;
  Change c(g);
  replaceLevel(g, records);
}

// ---------------------------------------------------------------- dragging

void beginCarry(Game& g) {
  EditorState& e = *g.editor;
  if (e.carrying) return;   // under way already: it started earlier
  e.carrying = 1;
  e.carryMoved = 0;
  e.history.beginCarry(g);
}

void carryBrick(Game& g, TBrick& b, float x, float y) {
  if (b.x != x || b.y != y) g.editor->carryMoved = 1;
  place(b, x, y);
}

void carryCapsule(Game& g, TPowerUp& p, float x, float y) {
  if (p.x != x || p.y != y) g.editor->carryMoved = 1;
  p.x = x;
  p.y = y;
}

void carrySelection(Game& g, float dx, float dy) {
  for (const auto& b : g.editor->selectionlist)
    if (b->selected == 1) carryBrick(g, *b, b->x + dx, b->y + dy);
}

void liftCapsule(Game& g, TBrick& holder) {
  if (holder.powerUp) holder.powerUp->highlighted = 0;
  holder.powerUp.reset();
  holder.powerUpKind = 0;
  g.editor->carryMoved = 1;
}

void finishCarry(Game& g) {
  EditorState& e = *g.editor;
  if (e.carrying && e.carryMoved) Change c(g, Change::EndsCarry);
  else if (e.carrying) e.history.dropCarry(g);
  e.carrying = 0;
  e.carryMoved = 0;
}

void tintStamp(Game&, TBrick& stamp, int red, int green, int blue, float alpha) {
  stamp.red = red;
  stamp.green = green;
  stamp.blue = blue;
  stamp.alpha = alpha;
}

void dropCapsuleInto(Game& g, TBrick& b, const std::shared_ptr<TPowerUp>& p) {
  Change c(g, Change::EndsCarry);
  putCapsule(g, b, p);
  g.editor->carrying = 0;
  g.editor->carryMoved = 0;
}

// ---------------------------------------------------------------- clipboard

std::shared_ptr<TBrick> detachedCopy(Game& g, const TBrick& source) {
  std::shared_ptr<TBrick> b = TBrick::create(g, copyDef(source));
  g.bricks.remove(b);
  if (b->powerUp) b->powerUp->remove();
  return b;
}

std::vector<std::shared_ptr<TBrick>> takeSelection(Game& g) {
  Change c(g);
  std::vector<std::shared_ptr<TBrick>> taken = g.editor->selectionlist.toVector();
  for (const auto& b : taken) {
    if (b->powerUp) b->powerUp->remove();
    g.editor->selectionlist.remove(b);
  }
  return taken;
}

void layCopies(Game& g, const std::vector<std::shared_ptr<TBrick>>& sources) {
  if (sources.empty()) return;
  Change c(g);
  deselectAll(g);
  for (const auto& s : sources) selectBrick(g, layCopy(g, *s));
}

// ---------------------------------------------------------------- selection

void selectBrick(Game& g, const std::shared_ptr<TBrick>& b) {
  if (!b) return;
  if (b->powerUp) b->powerUp->highlighted = 1;
  b->selected = 1;
  g.editor->selectionlist.insertFront(b);
  g.bricks.remove(b);
}

void deselectBrick(Game& g, const std::shared_ptr<TBrick>& b) {
  if (!b) return;
  if (b->powerUp) b->powerUp->highlighted = 0;
  b->selected = 0;
  g.bricks.insertFront(b);
  g.editor->selectionlist.remove(b);
}

void deselectAll(Game& g) {
  for (const auto& b : g.editor->selectionlist.toVector()) deselectBrick(g, b);
}

// ---------------------------------------------------------------- history

namespace {

// What the pointer carries must still be part of the level after a step of
// the history: a brick or capsule the step took away is let go (a stamp
// with it), and nothing goes on dragging.
void settleCarried(Game& g) {
  EditorState& e = *g.editor;
  e.carrying = 0;
  e.carryMoved = 0;
  if (e.heldBrick && !g.bricks.contains(e.heldBrick.get()) && !e.selectionlist.contains(e.heldBrick.get()))
    e.heldBrick.reset();
  if (e.heldPowerUp && !g.poweruplist.contains(e.heldPowerUp.get())) e.heldPowerUp.reset();
  if (!e.heldBrick && !e.heldPowerUp) e.placing = 0;
  if (e.selectionlist.isEmpty()) e.selecting = 0;
}

}  // namespace

bool undoChange(Game& g) {
  if (!g.editor->history.undo(g)) return false;
  settleCarried(g);
  return true;
}

bool redoChange(Game& g) {
  if (!g.editor->history.redo(g)) return false;
  settleCarried(g);
  return true;
}
