// The state machine's dispatch and the per-frame input step.
#include "app/state_manager.h"

#include <string>

#include "app/game.h"
#include "app/game_flow.h"
#include "app/pointer.h"
#include "editor/editor.h"
#include "game/ball.h"
#include "game/brick.h"
#include "level/level.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "ui/widgets.h"

using namespace media;

void TStateManager::dispatch() {
  if (g_.media.keyHit(KEY_ESCAPE)) state = "quit";
  if (state == "profileselect") {
    updateProfileSelect(g_);
  } else if (state == "menu") {
    processFrameInput(g_);
    g_.mainMenu->update();
  } else if (state == "started") {
    updatePlaying(g_);
  } else if (state == "countdown") {
    g_.countdown->update();
  } else if (state == "edit") {
    updateEditor(g_);
  } else if (state == "gameover") {
    updateGameOver(g_);
  } else if (state == "completed") {
    updateCompleted(g_);
  } else if (state == "quit") {
    quitGame(g_);
  }
  // Any other name draws nothing: only the clear colour and the top layer.
}

void quitGame(Game& g) { g.stateManager->running = 0; }

void processFrameInput(Game& g) {
  Media& m = g.media;
  g.lastCharCode = std::to_string(m.getChar());
  std::string& state = g.stateManager->state;

  if (state == "started") {
    // Mouse buttons survive the flush below, so this is read every frame.
    g.slowMotion->mode = m.mouseDown(2) ? "down" : "up";
    if (m.keyDown(KEY_TAB)) {
      // The highscore table: nothing to draw while the service is switched off.
    }
    if (m.keyHit(KEY_X)) g.bricks.clear();
    if (m.keyHit(KEY_1)) spawnBalls(g, 2);
    if (m.keyHit(KEY_E)) {
      g.pointer->hidden = 0;
      state = "edit";
      return;  // the editor's first frame still sees this frame's keys
    }
    if (m.keyHit(KEY_DOWN))
      for (const auto& b : g.balls) b->ballspeed -= 1.0f;
    if (m.keyHit(KEY_UP))
      for (const auto& b : g.balls) b->ballspeed += 1.0f;
    if (m.keyHit(KEY_SPACE)) {
      // Highscore download: switched off in this build.
    }
  } else if (state == "menu") {
    if (m.keyHit(KEY_SPACE)) g.notificationWindow->show("Connect failed:", "Server unresponsive.", 300, 250);
  } else if (state == "edit") {
    if (m.keyDown(KEY_LCONTROL)) {
      if (m.keyDown(KEY_C) && m.keyDown(KEY_LCONTROL)) copySelection(g);
      if (m.keyHit(KEY_V)) pasteClipboard(g);
      if (m.keyHit(KEY_X)) cutSelection(g);
      if (m.keyHit(KEY_D)) duplicateSelection(g);
      return;  // keys held with Control keep their state
    }
    if (m.keyDown(KEY_X)) {
      g.pointer->snapPointerX(10);
      g.pointer->snapPointerY(10);
    } else {
      g.pointer->snapping = 0;
    }
    if (m.keyHit(KEY_E)) {
      g.pointer->hidden = 1;
      state = "countdown";
      return;
    }
    if (m.keyHit(KEY_S)) saveLevel(g, levelFileName);
    if (m.keyHit(KEY_L)) loadLevel(g, levelFileName);
    if (m.keyHit(KEY_SPACE)) g.bricks.reverse();
  } else if (state == "completed") {
    if (m.keyHit(KEY_SPACE)) startGame(g);
  }

  m.flushKeys();
}
