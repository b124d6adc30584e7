#include "editor/field_tools.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "core/game.h"
#include "editor/controls.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/editor_state.h"
#include "level/level_edits.h"
#include "ui/pointer.h"

using media::Media;

namespace {

int trunc(float v) { return static_cast<int>(v); }

// Boxes: half sizes in whole pixels, every comparison strict.
bool overBrick(const TBrick& b, float px, float py) {
  const int hw = trunc(b.width) / 2, hh = trunc(b.height) / 2;
  return b.x - hw < px && px < b.x + hw && b.y - hh < py && py < b.y + hh;
}

// A capsule is drawn at half size in the editor: it is clicked within a
// quarter of its icon each way, but a rectangle touches its whole icon.
bool overCapsule(const TPowerUp& p, float px, float py) {
  const int hw = p.iconWidth / 4, hh = p.iconHeight / 4;
  return p.x - hw < px && px < p.x + hw && p.y - hh < py && py < p.y + hh;
}

bool overlaps(float x, float y, int hw, int hh, int x1, int y1, int x2, int y2) {
  return x - hw < std::max(x1, x2) && x + hw > std::min(x1, x2) && y - hh < std::max(y1, y2) &&
         y + hh > std::min(y1, y2);
}

// The first brick of the list (in list order) under the pointer.
std::shared_ptr<TBrick> brickUnder(const TList<TBrick>& list, const TPointer& p) {
  for (const auto& b : list)
    if (overBrick(*b, p.x, p.y)) return b;
  return nullptr;
}

std::shared_ptr<TPowerUp> capsuleUnder(Game& g, const TPointer& p) {
  for (const auto& c : g.poweruplist)
    if (overCapsule(*c, p.x, p.y)) return c;
  return nullptr;
}

// Left Shift is a held modifier: the input step forgets every key's down
// state at the end of a frame, so it is asked whether it is held now. Left
// Ctrl keeps its down state while held (the input step keeps every key then).
bool shiftHeld(Game& g) { return g.media.keyHeld(media::KEY_LSHIFT) != 0; }
bool ctrlDown(Game& g) { return g.media.keyDown(media::KEY_LCONTROL) != 0; }

}  // namespace

void updateField(Game& g) {
  Media& m = g.media;
  if (m.mouseDown(1)) fieldLeftDown(g);
  else if (m.mouseDown(2)) fieldRightDown(g);
  else fieldNoButton(g);
}

void fieldLeftDown(Game& g) {
  EditorState& e = *g.editor;
  const TPointer& p = *g.pointer;
  if (e.banding) {
    trackBand(g);
    return;
  }
  if (e.placing) {
    followPointer(g);
    if (!p.leftClicked) return;
    if (e.heldBrick) {
      layCopy(g, *e.heldBrick);
    } else if (e.heldPowerUp) {
      const int kind = e.heldPowerUp->kindId;
      if (std::shared_ptr<TBrick> b = brickUnder(g.bricks, p))
        putNewCapsule(g, *b, kind, trunc(p.x), trunc(p.y));
      else
        createCapsule(g, kind, trunc(p.x), trunc(p.y));
    }
    return;
  }
  if (e.heldPowerUp || e.heldBrick) {
    followPointer(g);
    return;
  }
  if (e.selecting) {
    dragSelection(g);
    return;
  }
  if (brickUnder(e.selectionlist, p)) {
    e.selecting = 1;
    beginCarry(g);
    return;
  }
  // From the next frame on the brick's centre follows the pointer.
  if (std::shared_ptr<TBrick> b = brickUnder(g.bricks, p)) {
    e.heldBrick = b;
    beginCarry(g);
    return;
  }
  if (std::shared_ptr<TPowerUp> c = capsuleUnder(g, p)) {
    // Out of whichever brick holds it, selected or not: a brick must not
    // keep a capsule that has gone elsewhere. Taking it out is part of the
    // drag: moving a capsule from one brick to another is one change.
    beginCarry(g);
    if (std::shared_ptr<TBrick> holder = capsuleHolder(g, *c)) liftCapsule(g, *holder);
    e.heldPowerUp = c;
    return;
  }
  trackBand(g);
}

void fieldNoButton(Game& g) {
  EditorState& e = *g.editor;
  const TPointer& p = *g.pointer;
  if (e.placing) {
    followPointer(g);
    return;
  }
  // What was carried lands at the pointer, even when the button was let go
  // over the side panel and the pointer came back since: it must not stay
  // behind under the panel, where no tool of the field reaches it.
  followPointer(g);
  e.heldBrick.reset();   // a grabbed brick stays where it is
  e.selecting = 0;
  if (e.banding) {
    const int x1 = trunc(e.dragStartX), y1 = trunc(e.dragStartY);
    e.banding = 0;
    e.dragStartX = e.dragStartY = 0;
    selectInBand(g, x1, y1, trunc(p.x), trunc(p.y));
  }
  if (e.heldPowerUp) {
    // Into the first brick under the pointer; on empty space it stays, free.
    std::shared_ptr<TPowerUp> c = std::move(e.heldPowerUp);
    e.heldPowerUp.reset();
    if (std::shared_ptr<TBrick> b = brickUnder(g.bricks, p)) dropCapsuleInto(g, *b, c);
  }
  finishCarry(g);
}

void fieldRightDown(Game& g) {
  EditorState& e = *g.editor;
  const TPointer& p = *g.pointer;
  if (e.placing) {
    dropStamp(g);
    return;
  }
  // Nothing is erased while something is carried or the selection dragged.
  if (e.heldBrick || e.heldPowerUp || e.selecting) return;
  std::shared_ptr<TPowerUp> c = capsuleUnder(g, p);
  // A press on a capsule erases capsules only, however long it is held: a
  // right click on the capsule in a brick must not take the brick as well.
  if (e.erasing == 0) e.erasing = c ? 2 : 1;
  if (c && (e.erasing == 2 || !capsuleHolder(g, *c))) {
    deleteCapsule(g, *c);
    return;
  }
  if (e.erasing == 2) return;
  if (brickUnder(e.selectionlist, p)) {
    deleteSelection(g);
    return;
  }
  // With a selection, only a press on it erases.
  if (!e.selectionlist.isEmpty()) return;
  if (std::shared_ptr<TBrick> b = brickUnder(g.bricks, p)) eraseBrick(g, *b);
}

void trackBand(Game& g) {
  Media& m = g.media;
  EditorState& e = *g.editor;
  const TPointer& p = *g.pointer;
  if (!shiftHeld(g) && !ctrlDown(g)) deselectAll(g);
  if (!e.banding) {
    e.banding = 1;
    e.dragStartX = p.x;
    e.dragStartY = p.y;
  }
  const int w = trunc(p.x - e.dragStartX), h = trunc(p.y - e.dragStartY);
  m.setAlpha(0.4f);
  m.setColor(200, 0, 0);
  m.drawRect(e.dragStartX + std::min(w, 0), e.dragStartY + std::min(h, 0), static_cast<float>(std::abs(w)),
             static_cast<float>(std::abs(h)));
  m.setAlpha(1);
  m.setColor(255, 255, 255);
}

void selectInBand(Game& g, int x1, int y1, int x2, int y2) {
  EditorState& e = *g.editor;
  const bool shift = shiftHeld(g), ctrl = ctrlDown(g);
  auto touches = [&](const TBrick& b) {
    return overlaps(b.x, b.y, trunc(b.width) / 2, trunc(b.height) / 2, x1, y1, x2, y2);
  };
  if (!shift && !ctrl) deselectAll(g);
  if (ctrl) {
    // Takes the bricks it touches out of the selection, and nothing else.
    for (const auto& b : e.selectionlist.toVector())
      if (touches(*b)) deselectBrick(g, b);
  } else {
    for (const auto& b : g.bricks.toVector())
      if (touches(*b)) selectBrick(g, b);
  }
  // Red marks what belongs to the selection: the capsules of selected
  // bricks, and free capsules the rectangle touched (a Ctrl rectangle
  // clears them, a Shift rectangle adds them to those marked already).
  std::unordered_set<const TPowerUp*> inSelected, inOthers;
  for (const auto& b : e.selectionlist)
    if (b->powerUp) inSelected.insert(b->powerUp.get());
  for (const auto& b : g.bricks)
    if (b->powerUp) inOthers.insert(b->powerUp.get());
  for (const auto& c : g.poweruplist) {
    const bool touched = overlaps(c->x, c->y, c->iconWidth / 2, c->iconHeight / 2, x1, y1, x2, y2);
    if (inSelected.count(c.get())) c->highlighted = 1;
    else if (inOthers.count(c.get())) c->highlighted = 0;
    else if (ctrl) c->highlighted = c->highlighted && !touched ? 1 : 0;
    else if (shift) c->highlighted = c->highlighted || touched ? 1 : 0;
    else c->highlighted = touched ? 1 : 0;
  }
}

void followPointer(Game& g) {
  EditorState& e = *g.editor;
  const TPointer& p = *g.pointer;
  if (e.snapping) return;   // held where the snap put it for this frame
  if (e.heldBrick) carryBrick(g, *e.heldBrick, p.x, p.y);
  if (e.heldPowerUp) carryCapsule(g, *e.heldPowerUp, p.x, p.y);
}

void dragSelection(Game& g) {
  EditorState& e = *g.editor;
  const TPointer& p = *g.pointer;
  if (e.snapping || e.selectionlist.isEmpty()) return;
  carrySelection(g, p.x - p.prevX, p.y - p.prevY);
}

void beginStamp(Game& g) {
  EditorState& e = *g.editor;
  e.placing = 1;
  deselectAll(g);
  if (e.heldPowerUp) e.heldPowerUp->highlighted = 0;
}

void dropStamp(Game& g) {
  EditorState& e = *g.editor;
  if (e.heldBrick) {
    std::shared_ptr<TBrick> b = std::move(e.heldBrick);
    e.heldBrick.reset();
    e.placing = 0;
    eraseBrick(g, *b);
  } else if (e.heldPowerUp) {
    std::shared_ptr<TPowerUp> c = std::move(e.heldPowerUp);
    e.heldPowerUp.reset();
    e.placing = 0;
    deleteCapsule(g, *c);
  }
}

void letGo(Game& g) {
  EditorState& e = *g.editor;
  if (!e.placing) {
    e.heldBrick.reset();
    e.heldPowerUp.reset();
  }
  e.selecting = 0;
  e.banding = 0;
  e.dragStartX = e.dragStartY = 0;
  finishCarry(g);
  if (g.media.mouseDown(1) || g.media.mouseDown(2)) editorControls(g).mouseBlocked = 1;
}
