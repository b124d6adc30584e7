#include "editor/editor.h"

#include "core/config.h"
#include "core/game.h"
#include "editor/controls.h"
#include "editor/field_tools.h"
#include "editor/level_files.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using namespace media;

namespace {

// The bricks that lie too low for any ball, and how they are shown: a red
// cross over the brick, under the line of kBrickZoneEnd below which balls
// meet no brick.
constexpr int kOutOfPlayRed = 210, kOutOfPlayGreen = 30, kOutOfPlayBlue = 30;

bool outOfPlay(const TBrick& b) { return tooLowToStrike(b.def()); }

void drawBrickZoneEnd(Game& g) {
  Media& m = g.media;
  m.setColor(kOutOfPlayRed, kOutOfPlayGreen, kOutOfPlayBlue);
  m.drawLine(0, kBrickZoneEnd, 800, kBrickZoneEnd);
  g.fontSet->setSize(11);
  // Below the bricks a level usually has along the line.
  m.drawText("Balls meet bricks only above the red line", 6, kBrickZoneEnd + 18);
  g.fontSet->useDefault();
  m.setColor(255, 255, 255);
}

void markOutOfPlay(Game& g, const TBrick& b) {
  Media& m = g.media;
  const float l = b.x - b.halfWidth, r = b.x + b.halfWidth, t = b.y - b.halfHeight, bo = b.y + b.halfHeight;
  m.setColor(kOutOfPlayRed, kOutOfPlayGreen, kOutOfPlayBlue);
  m.drawLine(l, t, r, bo);
  m.drawLine(l, bo, r, t);
  m.setColor(255, 255, 255);
}

// Bricks of the level that lie out of play, the one the pointer carries
// aside: a stamp is laid only where it is clicked, a grabbed brick where it
// is let go.
int outOfPlayCount(Game& g) {
  EditorState& e = *g.editor;
  int n = 0;
  for (const TList<TBrick>* list : {&g.bricks, &e.selectionlist})
    for (const auto& b : *list)
      if (b != e.heldBrick && outOfPlay(*b)) ++n;
  return n;
}

// Tells the designer, once a visit, that a brick was laid out of play. The
// count is compared between frames in which no drag is under way, so a
// brick dragged across the line is told of when it is let go.
void noticeOutOfPlay(Game& g) {
  EditorState& e = *g.editor;
  if (e.carrying) return;
  const int n = outOfPlayCount(g);
  if (!e.toldOutOfPlay && n > e.outOfPlaySeen) {
    e.toldOutOfPlay = 1;
    g.notificationWindow->show("Brick out of play:", "No ball reaches it below the line.", 300, 250);
  }
  e.outOfPlaySeen = n;
}

// The level drawn under the tools: bricks, the selection on top fully
// opaque, balls and capsules. What the pointer carries is left out here and
// drawn over the tools (drawCarried).
void drawLevel(Game& g) {
  EditorState& e = *g.editor;
  const TBrick* held = e.heldBrick.get();
  const TPowerUp* heldCapsule = held ? held->powerUp.get() : nullptr;
  for (const auto& b : g.bricks)
    if (b.get() != held) b->draw(0);
  for (const auto& b : e.selectionlist)
    if (b.get() != held) b->draw(1);
  for (const auto& b : g.bricks)
    if (b.get() != held && outOfPlay(*b)) markOutOfPlay(g, *b);
  for (const auto& b : e.selectionlist)
    if (b.get() != held && outOfPlay(*b)) markOutOfPlay(g, *b);
  for (const auto& b : g.balls) b->draw(g);
  for (const auto& p : g.poweruplist)
    if (p.get() != heldCapsule && p != e.heldPowerUp) p->draw(1);
}

void drawCarried(Game& g) {
  EditorState& e = *g.editor;
  if (const auto& b = e.heldBrick) {
    b->draw(0);
    if (outOfPlay(*b)) markOutOfPlay(g, *b);
    if (b->powerUp && g.poweruplist.contains(b->powerUp.get())) b->powerUp->draw(1);
  }
  if (e.heldPowerUp && g.poweruplist.contains(e.heldPowerUp.get())) e.heldPowerUp->draw(1);
}

}  // namespace

void updateEditor(Game& g) {
  Media& m = g.media;
  EditorState& e = *g.editor;
  TEditorControls& controls = editorControls(g);
  // While the notification window is open the mouse is its own; a press
  // made for it does nothing in the field after the window has closed.
  // A file dialog is modal too: it takes its clicks itself (fileDialogStep).
  const bool dialog = fileDialogOpen(g);
  if (g.notificationWindow->visible || dialog) controls.mouseBlocked = 1;
  else if (controls.mouseBlocked && !m.mouseDown(1) && !m.mouseDown(2)) controls.mouseBlocked = 0;
  if (!m.mouseDown(2)) e.erasing = 0;   // the next right press decides anew

  // The field, then the tools and the top bar over it: a brick under the
  // side panel or the tool bar is hidden by them, never drawn over them.
  g.screenFade->fill(1, 255);
  g.pointer->drawGrid(10, 10, controls.toolsAway ? 800 : 649);
  drawBrickZoneEnd(g);
  drawLevel(g);
  drawToolBar(g);
  drawSidePanel(g);
  drawHud(g);
  drawToolsToggle(g);
  drawCarried(g);
  if (dialog && !g.notificationWindow->visible) fileDialogStep(g);

  // What lay out of play when the editor was entered was not laid now.
  if (e.outOfPlaySeen < 0) e.outOfPlaySeen = outOfPlayCount(g);
  if (!controls.mouseBlocked) {
    const float px = g.pointer->x, py = g.pointer->y;
    if (overToolsToggle(g)) {
      updateToolsToggle(g);
    } else if (controls.toolsAway) {
      updateField(g);
    } else {
      if (px < 650 && py < 560) updateField(g);
      if (px >= 650) updateSidePanel(g);
      if (py >= 560 && px <= 648) updateToolBar(g);
    }
  }
  noticeOutOfPlay(g);
  processFrameInput(g);
  g.pointer->draw();
}

// Test play goes on from where the editor was entered. Nothing in the
// editor moves the paddle or a ball, so the pointer goes back to the paddle
// (which follows it in play) and is held there through the countdown; a
// ball resting in the air is served again: it rests just above the paddle,
// as a served ball does.
void leaveEditor(Game& g) {
  EditorState& e = *g.editor;
  // The selection is the editor's view, not a part of the level to leave out.
  deselectAll(g);
  e.toldOutOfPlay = 0;
  e.outOfPlaySeen = -1;
  editorControls(g).toolsAway = 0;
  TPointer& pointer = *g.pointer;
  if (const TPaddle* p = g.paddle.get()) {
    pointer.x = p->x;
    pointer.y = p->y;
    for (const auto& b : g.balls) {
      if (b->xvel != 0 || b->yvel != 0) continue;
      b->x = p->x;
      b->y = p->y - p->halfHeight - b->radius - 0.5f;
    }
  }
  pointer.frozen = 1;
  pointer.hidden = 1;
  g.stateManager->state = states::countdown;
}

void saveEditedLevel(Game& g) {
  const std::string& file = g.editor->file;
  // A new level has no file yet: S asks for its name.
  if (file.empty()) {
    openFileDialog(g, TLevelFileDialog::Kind::SaveAs);
    return;
  }
  if (!saveLevel(g, file)) g.notificationWindow->show("Save failed:", "Could not write " + file + ".", 300, 250);
}

void reloadEditedLevel(Game& g) {
  const std::string& file = g.editor->file;
  if (file.empty()) {
    g.notificationWindow->show("Nothing to load:", "The new level has no file yet.", 300, 250);
    return;
  }
  reloadLevel(g, file);
}

InputStep editorKeys(Game& g) {
  Media& m = g.media;
  // The letters belong to the name being typed, Return to the dialog.
  if (fileDialogOpen(g)) return InputStep::Flush;
  if (m.keyDown(KEY_LCONTROL)) {
    if (m.keyDown(KEY_C)) copySelection(g);
    if (m.keyHit(KEY_V)) pasteClipboard(g);
    if (m.keyHit(KEY_X)) cutSelection(g);
    if (m.keyHit(KEY_D)) duplicateSelection(g);
    historyKeys(g);
    return InputStep::KeepKeys;  // keys held with Control keep their state
  }
  if (m.keyDown(KEY_X)) {
    g.pointer->snapPointerX(10);
    g.pointer->snapPointerY(10);
  } else {
    g.editor->snapping = 0;
  }
  if (m.keyHit(KEY_E)) {
    leaveEditor(g);
    return InputStep::KeepKeys;
  }
  if (m.keyHit(KEY_TAB)) toggleTools(g);
  if (m.keyHit(KEY_S)) saveEditedLevel(g);
  if (m.keyHit(KEY_L)) reloadEditedLevel(g);
  if (m.keyHit(KEY_SPACE)) reverseBricks(g);
  return InputStep::Flush;
}

void historyKeys(Game& g) {
  Media& m = g.media;
  // One step per press: a hit is counted once, and a held key is not
  // pressed again by the keyboard's repeat.
  const int z = m.keyHit(KEY_Z), y = m.keyHit(KEY_Y);
  if (z == 0 && y == 0) return;
  letGo(g);
  // Left Shift is asked whether it is held now: pressed before Left Ctrl,
  // its down state was forgotten at the end of that frame.
  const bool shift = m.keyHeld(KEY_LSHIFT) != 0;
  for (int i = 0; i < z; ++i) {
    if (shift) redoChange(g);
    else undoChange(g);
  }
  for (int i = 0; i < y; ++i) redoChange(g);
}

// ---------------------------------------------------------------- clipboard

void copySelection(Game& g) {
  EditorState& e = *g.editor;
  e.clipboardlist.clear();
  for (const auto& b : e.selectionlist) e.clipboardlist.append(detachedCopy(g, *b));
}

void cutSelection(Game& g) {
  EditorState& e = *g.editor;
  e.clipboardlist.clear();
  if (e.selectionlist.isEmpty()) return;
  // The clipboard ends in reverse selection order.
  for (const auto& b : takeSelection(g)) e.clipboardlist.insertFront(b);
}

void pasteClipboard(Game& g) { layCopies(g, g.editor->clipboardlist.toVector()); }

void duplicateSelection(Game& g) { layCopies(g, g.editor->selectionlist.toVector()); }
