#include "editor/editor.h"

#include "app/game.h"
#include "app/hud.h"
#include "app/pointer.h"
#include "app/state_manager.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "ui/widgets.h"

void updateEditor(Game& g) {
  g.screenFade->fill(1, 255);
  g.pointer->drawGrid(10, 10);
  drawHud(g);
  // The level's bricks, then the selection on top, fully opaque.
  for (const auto& b : g.bricks) b->draw(0);
  for (const auto& b : g.selectionlist) b->draw(1);
  for (const auto& b : g.balls) b->draw(g);
  for (const auto& p : g.poweruplist) p->draw(1);
  processFrameInput(g);
  g.pointer->draw();
}

void copySelection(Game&) {}
void pasteClipboard(Game&) {}
void cutSelection(Game&) {}
void duplicateSelection(Game&) {}
