// The ball: weak gravity, integrated in sub-steps; bounces off the side and
// top edges, takes its bounce from the paddle below y = 288 and breaks bricks
// above it. Any number of balls may be in play.
#pragma once

#include <memory>

#include "core/entity.h"

class Game;
class TBrickGrid;

class TBall : public TEntity {
 public:
  int red = 255, green = 255, blue = 255;
  float ballspeed = 10.0f;      // sub-steps per frame (integer part)
  // The slowest a ball goes: one sub-step a frame. Below it the integer part
  // is 0, the ball stops where it is and hangs in the air while the clock
  // runs; at one it still falls, rises from the paddle as high as at any
  // speed (only slower), and so can still clear the level.
  static constexpr float minSpeed = 1.0f;
  float xvel = 0, yvel = 0;     // pixels per sub-step, positive yvel = down
  float radius = 10;
  float drawScale = 0.2f;
  float bounceLoss = 0.5f;

  static std::shared_ptr<TBall> create(Game& g, int radius, int x, int y);
  // One frame of motion. With a grid the brick test looks only at the bricks
  // near the ball; without one it walks the whole brick list. Both strike the
  // same brick: the first in list order that the ball touches.
  void update(Game& g);
  void update(Game& g, TBrickGrid* grid);
  void draw(Game& g);
  void remove(Game& g);
  // Every change of speed, by key or capsule, goes through here: it stops
  // at minSpeed.
  void changeSpeed(float by);

 private:
  bool brickTest(Game& g, TBrickGrid* grid);
  void paddleTest(Game& g);
};

// Updates (in the state "started") and draws every ball, in list order.
void updateAllBalls(Game& g);
// The same with the plain walk over the brick list for every sub-step: the
// reference the grid is checked and measured against.
void updateAllBallsPlainScan(Game& g);
// Adds n balls at the first ball's position, flying upward.
void spawnBalls(Game& g, int n);
// Puts k - 1 resting copies of every ball at the front of the list.
void multiplyBalls(Game& g, int k);
