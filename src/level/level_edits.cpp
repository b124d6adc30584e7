#include "level/level_edits.h"

#include "core/game.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/editor_state.h"
#include "level/level.h"

namespace {
void counted(Game& g) { ++g.editor->revision; }
}  // namespace

std::shared_ptr<TBrick> createBrick(Game& g, const BrickDef& def) {
  std::shared_ptr<TBrick> b = TBrick::create(g, def);
  counted(g);
  return b;
}

void deleteBrick(Game& g, TBrick& b) {
  // The list may hold the only reference: b is not touched after this.
  if (g.editor->selectionlist.isEmpty()) g.bricks.remove(&b);
  else g.editor->selectionlist.remove(&b);
  renumberBricks(g);
  counted(g);
}

void deleteCapsule(Game& g, TPowerUp& p) {
  // Held by the list at least until remove(): the brick's reference may be
  // dropped first.
  for (const TList<TBrick>* list : {&g.bricks, &g.editor->selectionlist}) {
    for (const auto& b : *list) {
      if (b->powerUp.get() != &p) continue;
      b->powerUp.reset();
      b->powerUpKind = 0;
    }
  }
  p.remove();
  counted(g);
}

void moveBrick(Game& g, TBrick& b, float x, float y) {
  b.x = x;
  b.y = y;
  if (b.powerUp) {
    b.powerUp->x = x;
    b.powerUp->y = y;
  }
  counted(g);
}

void moveCapsule(Game& g, TPowerUp& p, float x, float y) {
  p.x = x;
  p.y = y;
  counted(g);
}

void putCapsule(Game& g, TBrick& b, const std::shared_ptr<TPowerUp>& p) {
  if (!p) return;
  b.powerUp = p;
  b.powerUpKind = p->kindId;
  p->x = b.x;
  p->y = b.y;
  counted(g);
}

std::shared_ptr<TPowerUp> takeCapsule(Game& g, TBrick& b) {
  std::shared_ptr<TPowerUp> p = std::move(b.powerUp);
  b.powerUp.reset();
  b.powerUpKind = 0;
  counted(g);
  return p;
}

void changeBrick(Game& g, TBrick& b, const BrickDef& def) {
  if (def.shapeId < 1) g.fatal("muh");   // as when such a brick is created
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
  moveBrick(g, b, def.x, def.y);   // counts the revision
}

void reverseBricks(Game& g) {
  g.bricks.reverse();
  counted(g);
}

void reloadLevel(Game& g, const std::string& path) {
  loadLevel(g, path);
  counted(g);
}

void selectBrick(Game& g, const std::shared_ptr<TBrick>& b) {
  if (!b) return;
  if (b->powerUp) b->powerUp->highlighted = 1;
  b->selected = 1;
  g.editor->selectionlist.insertFront(b);
  g.bricks.remove(b);
  counted(g);
}

void deselectBrick(Game& g, const std::shared_ptr<TBrick>& b) {
  if (!b) return;
  if (b->powerUp) b->powerUp->highlighted = 0;
  b->selected = 0;
  g.bricks.insertFront(b);
  g.editor->selectionlist.remove(b);
  counted(g);
}

void deselectAll(Game& g) {
  for (const auto& b : g.editor->selectionlist.toVector()) deselectBrick(g, b);
}
