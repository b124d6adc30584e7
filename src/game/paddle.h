// The player's bat: follows the pointer inside the band at the bottom of the
// screen and remembers how far it moved in the last frame, which is what the
// ball takes its bounce from.
#pragma once

#include "core/entity.h"

class Game;

class TPaddle : public TEntity {
 public:
  explicit TPaddle(Game& g);

  // The band the paddle's centre is held in.
  static constexpr float kTopLimit = 300, kBottomLimit = 580;

  float width = 144;            // collision width seen by balls
  float halfHeight = 11.5f;
  float catchHalfWidth = 68;    // half-width of the band that catches capsules
  float leftCapWidth = 70, rightCapWidth = 70;
  float prevX = 0, prevY = 0;
  int magnet = 0;
  float xtravel = 0, ytravel = 0;
  float maxTravelX = 40, maxTravelY = 40;
  float middleWidth = 4;
  float leftOffset = 37, rightOffset = 37;

  // Moves the paddle to the pointer, at most maxTravel per frame on each axis.
  void update();
  // Keeps the paddle on screen horizontally and draws it.
  void draw();
  // Changes the collision width and lets the drawn paddle and its catching
  // band follow, so what the player sees is what the ball bounces on.
  void setWidth(float w);
  // True when the paddle, somewhere in its band, can strike a ball whose
  // centre is at height y: a ball meets the paddle only below y = 288.
  bool canReach(float ballY, float radius) const;

 private:
  Game& g_;
};
