#include "editor/editor.h"

#include "core/config.h"
#include "core/game.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using namespace media;

void updateEditor(Game& g) {
  g.screenFade->fill(1, 255);
  g.pointer->drawGrid(10, 10);
  drawHud(g);
  // The level's bricks, then the selection on top, fully opaque.
  for (const auto& b : g.bricks) b->draw(0);
  for (const auto& b : g.editor->selectionlist) b->draw(1);
  for (const auto& b : g.balls) b->draw(g);
  for (const auto& p : g.poweruplist) p->draw(1);
  processFrameInput(g);
  g.pointer->draw();
}

InputStep editorKeys(Game& g) {
  Media& m = g.media;
  if (m.keyDown(KEY_LCONTROL)) {
    if (m.keyDown(KEY_C)) copySelection(g);
    if (m.keyHit(KEY_V)) pasteClipboard(g);
    if (m.keyHit(KEY_X)) cutSelection(g);
    if (m.keyHit(KEY_D)) duplicateSelection(g);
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
  if (m.keyHit(KEY_S)) saveLevel(g, levelFileName);
  if (m.keyHit(KEY_L)) reloadLevel(g, levelFileName);
  if (m.keyHit(KEY_SPACE)) reverseBricks(g);
  return InputStep::Flush;
}

void copySelection(Game&) {}
void pasteClipboard(Game&) {}
void cutSelection(Game&) {}
void duplicateSelection(Game&) {}
