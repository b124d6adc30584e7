#include "ui/pointer.h"

#include "core/config.h"
#include "core/game.h"
#include "game/brick.h"
#include "level/editor_state.h"
#include "level/level_edits.h"

TPointer::TPointer(Game& g) : g_(g) {
  image = g.media.loadImage("Incbin::images\\mouse.png");
  centreX = screenWidth / 2;
  centreY = screenHeight / 2;
}

void TPointer::update() {
  media::Media& m = g_.media;
  if (frozen) {
    m.moveMouse(static_cast<int>(centreX), static_cast<int>(centreY));
    return;
  }
  prevX = x;
  prevY = y;
  leftClicked = m.mouseHit(1) ? 1 : 0;
  rightClicked = m.mouseHit(2) ? 1 : 0;
  wheel = m.mouseWheel();
  x += (m.mouseX() - centreX) * sensitivity;
  y += (m.mouseY() - centreY) * sensitivity;
  // Written as "not >= 0" so that a NaN ends up at the edge as well.
  if (!(x >= 0)) x = 0;
  if (!(y >= 0)) y = 0;
  if (x > screenWidth - 1) x = screenWidth - 1;
  if (y > screenHeight - 1) y = screenHeight - 1;
  m.moveMouse(static_cast<int>(centreX), static_cast<int>(centreY));
}

void TPointer::draw() {
  media::Media& m = g_.media;
  m.setColor(255, 255, 255);
  m.hideMouse();
  if (hidden == 0 && image) {
    m.setImageHandle(image, 0, 0);
    m.drawImage(image, x, y);
  }
}

void TPointer::resetPosition() {
  x = 400;
  y = 300;
}

// The common start of both snaps: with nothing carried the flag drops; a
// grid of 0 or less changes nothing; otherwise snapping is on. True when a
// brick is carried, which is the only thing that moves.
bool TPointer::beginSnap(int grid) {
  EditorState& e = *g_.editor;
  if (!e.heldBrick && !e.heldPowerUp) {
    e.snapping = 0;
    return false;
  }
  if (grid <= 0) return false;
  e.snapping = 1;
  return e.heldBrick != nullptr;
}

void TPointer::snapPointerX(int grid) {
  if (!beginSnap(grid)) return;
  TBrick& held = *g_.editor->heldBrick;
  int k = static_cast<int>(x / grid);
  float newX = static_cast<float>(grid * k) - (grid - held.width / 2);
  carryBrick(g_, held, newX, held.y);   // its capsule goes along
  x = newX;
}

void TPointer::snapPointerY(int grid) {
  if (!beginSnap(grid)) return;
  TBrick& held = *g_.editor->heldBrick;
  float origin = static_cast<float>(held.height) / static_cast<float>(grid);
  int k = static_cast<int>(y / grid);
  float newY = static_cast<float>(grid * k) - (grid - held.height / 2);
  carryBrick(g_, held, held.x, newY);
  g_.logLine("yorigin: " + media::fmtFloat(origin));
  g_.logLine("y: " + media::fmtFloat(y));
  g_.logLine("ydiff: " + media::str(k));
  g_.logLine("newymouse: " + media::fmtFloat(newY));
  y = newY;
}

void TPointer::drawGrid(int cellWidth, int cellHeight, int right) {
  // A negative size would never reach the end of the screen.
  if (cellWidth <= 0 || cellHeight <= 0) return;
  media::Media& m = g_.media;
  m.setColor(100, 100, 100);
  // 64-bit counters: a huge cell size must not overflow into another pass.
  for (long long lx = cellWidth - cellWidth / 2; lx < right; lx += cellWidth)
    m.drawLine(static_cast<float>(lx), 1, static_cast<float>(lx), 600);
  for (long long ly = cellHeight + static_cast<long long>(cellHeight / 2); ly < 600; ly += cellHeight)
    m.drawLine(1, static_cast<float>(ly), 800, static_cast<float>(ly));
  m.setColor(255, 255, 255);
}
