#include "editor/editor.h"

#include "core/config.h"
#include "core/game.h"
#include "editor/controls.h"
#include "editor/field_tools.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using namespace media;

void updateEditor(Game& g) {
  Media& m = g.media;
  EditorState& e = *g.editor;
  TEditorControls& controls = editorControls(g);
  // While the notification window is open the mouse is its own; a press
  // made for it does nothing in the field after the window has closed.
  if (g.notificationWindow->visible) controls.mouseBlocked = 1;
  else if (controls.mouseBlocked && !m.mouseDown(1) && !m.mouseDown(2)) controls.mouseBlocked = 0;
  if (!m.mouseDown(2)) e.erasing = 0;   // the next right press decides anew

  g.screenFade->fill(1, 255);
  g.pointer->drawGrid(10, 10);
  drawToolBar(g);
  drawSidePanel(g);
  drawHud(g);
  // The level's bricks, then the selection on top, fully opaque.
  for (const auto& b : g.bricks) b->draw(0);
  for (const auto& b : e.selectionlist) b->draw(1);
  for (const auto& b : g.balls) b->draw(g);
  for (const auto& p : g.poweruplist) p->draw(1);

  if (!controls.mouseBlocked) {
    const float px = g.pointer->x, py = g.pointer->y;
    if (px < 650 && py < 560) updateField(g);
    if (px >= 650) updateSidePanel(g);
    if (py >= 560 && px <= 648) updateToolBar(g);
  }
  processFrameInput(g);
  g.pointer->draw();
}

void saveEditedLevel(Game& g) {
  if (!saveLevel(g, levelFileName))
    g.notificationWindow->show("Save failed:", std::string("Could not write ") + levelFileName + ".", 300, 250);
}

InputStep editorKeys(Game& g) {
  Media& m = g.media;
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
    g.pointer->hidden = 1;
    g.stateManager->state = states::countdown;
    return InputStep::KeepKeys;
  }
  if (m.keyHit(KEY_S)) saveEditedLevel(g);
  if (m.keyHit(KEY_L)) reloadLevel(g, levelFileName);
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
