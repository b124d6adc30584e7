#include "game/paddle.h"

#include <algorithm>

#include "core/game.h"
#include "ui/pointer.h"

TPaddle::TPaddle(Game& g) : g_(g) {
  x = 400;
  y = kBottomLimit;
  setWidth(width);
}

void TPaddle::setWidth(float w) {
  width = w;
  middleWidth = width - (leftCapWidth + rightCapWidth);
  leftOffset = middleWidth / 2 + leftCapWidth / 2;
  rightOffset = middleWidth / 2 + rightCapWidth / 2;
  // The catching band keeps its 4-pixel margin inside the bat's half-width.
  catchHalfWidth = std::max(0.0f, width / 2 - 4);
}

bool TPaddle::canReach(float ballY, float radius) const {
  // The ball's paddle test, with the paddle anywhere between its limits.
  return ballY >= 288 && ballY + radius >= kTopLimit - halfHeight && ballY - radius < kBottomLimit + halfHeight;
}

void TPaddle::update() {
  // The height of the paddle's top edge at its upper limit.
  g_.media.drawLine(0, kTopLimit - halfHeight, 800, kTopLimit - halfHeight);
  prevX = x;
  prevY = y;
  TPointer* p = g_.pointer.get();
  if (p) {
    x = p->x;
    y = p->y;
  }
  if (y <= kTopLimit) {
    y = kTopLimit;
    if (p) p->y = kTopLimit;
  }
  if (y >= kBottomLimit) {
    y = kBottomLimit;
    prevY = kBottomLimit;   // resting on the bottom limit reports no vertical travel
    if (p) p->y = kBottomLimit;
  }
  xtravel = x - prevX;
  ytravel = y - prevY;
  // The pointer is not pulled back: the paddle catches up over several frames.
  if (xtravel >= maxTravelX) {
    xtravel = maxTravelX;
    x = prevX + maxTravelX;
  }
  if (xtravel <= -maxTravelX) {
    xtravel = -maxTravelX;
    x = prevX - maxTravelX;
  }
  if (ytravel >= maxTravelY) {
    ytravel = maxTravelY;
    y = prevY + maxTravelY;
  }
  if (ytravel <= -maxTravelY) {
    ytravel = -maxTravelY;
    y = prevY - maxTravelY;
  }
}

void TPaddle::draw() {
  TPointer* p = g_.pointer.get();
  if (x < 0) {
    x = 0;
    if (p) p->x = 0;
  }
  if (x > 800) {
    x = 800;
    if (p) p->x = 800;
  }
  media::Media& m = g_.media;
  if (leftOffset < 0 || rightOffset < 0) {
    // Narrower than one end cap: the offsets would cross the caps over and
    // draw the bat wider than it strikes, so the two caps are squeezed side
    // by side into the width instead.
    if (width > 0) {
      const float half = width / 2;
      m.setScale(half / leftCapWidth, 1);
      m.drawImage(g_.paddleLeftImage, x - half / 2, y);
      m.setScale(half / rightCapWidth, 1);
      m.drawImage(g_.paddleRightImage, x + half / 2, y);
      m.setScale(1, 1);
    }
    return;
  }
  m.drawImage(g_.paddleLeftImage, x - leftOffset, y);
  if (middleWidth > 0) {
    m.setScale(middleWidth, 1);
    m.drawImage(g_.paddleMiddleImage, x, y);
    m.setScale(1, 1);
  }
  m.drawImage(g_.paddleRightImage, x + rightOffset, y);
}
