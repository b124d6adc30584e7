#include "game/ball.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/game.h"
#include "core/states.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "game/soundbank.h"

namespace {

// Sub-steps for a ballspeed; absurd values are capped so a frame always ends.
int subSteps(float ballspeed) {
  if (!(ballspeed >= 1.0f)) return 0;
  if (ballspeed >= 1000.0f) return 1000;
  return static_cast<int>(ballspeed);
}

void klong(Game& g) {
  // Exactly 0 or exactly 1: half of the edge bounces start a sound that stands still.
  float rate = static_cast<float>(g.media.randInt(0, 1));
  if (g.sounds) g.sounds->play("klong", rate);
}

}  // namespace

std::shared_ptr<TBall> TBall::create(Game& g, int radius, int x, int y) {
  auto b = std::make_shared<TBall>();
  b->radius = static_cast<float>(radius);
  b->x = static_cast<float>(x);
  b->y = static_cast<float>(y);
  g.balls.append(b);
  return b;
}

void TBall::remove(Game& g) { g.balls.remove(this); }

void TBall::changeSpeed(float by) { ballspeed = std::max(minSpeed, ballspeed + by); }

void TBall::draw(Game& g) {
  media::Media& m = g.media;
  drawScale = radius / 50;
  m.setScale(drawScale, drawScale);
  m.setColor(red, green, blue);
  m.drawImage(g.ballImage, x, y, 0);
  m.setColor(255, 255, 255);
  m.setScale(1, 1);
}

void TBall::update(Game& g) { update(g, nullptr); }

void TBall::update(Game& g, TBrickGrid* grid) {
  const int n = subSteps(ballspeed);
  for (int i = 0; i < n; ++i) {
    // Gravity: a ball whose yvel is exactly 0 feels none and rests.
    if (yvel < 0) yvel += g.gravity * g.timeScale;
    if (yvel > 0) yvel += g.gravity * g.timeScale;
    if (yvel < -1) yvel = -1;
    if (yvel > 1) yvel = 1;
    if (xvel < -0.5f) xvel = -0.5f;
    if (xvel > 0.5f) xvel = 0.5f;
    x += xvel * g.timeScale;
    y += yvel * g.timeScale;
    if (x >= 800 - radius) {
      x = 800 - radius;
      xvel = -xvel;
      klong(g);
      return;
    }
    if (x <= radius) {
      x = radius;
      xvel = -xvel;
      klong(g);
      return;
    }
    if (y <= 20 + radius) {
      yvel = -yvel;
      klong(g);
      return;
    }
    if (y >= 610 - radius) {
      remove(g);
      return;
    }
    if (y >= 288) {
      paddleTest(g);
    } else if (brickTest(g, grid)) {
      return;   // at most one brick per ball per frame
    }
  }
}

void TBall::paddleTest(Game& g) {
  const TPaddle* p = g.paddle.get();
  if (!p) return;
  const float px = p->x, py = p->y, w = p->width, hh = p->halfHeight;
  if (!(y + radius >= py - hh && y - radius < py + hh && x > px - w / 2 && x < px + w / 2)) return;
  if (p->ytravel < 0) {
    yvel += p->ytravel / 20;
    y = py - hh - radius + yvel;
    if (yvel >= 0) yvel = -yvel;
  } else if (p->ytravel > 0) {
    y = py - hh - radius + yvel;
    yvel = p->ytravel / 20;   // follows the paddle down
  } else {
    yvel = yvel * (bounceLoss - 1);
    y = py - hh - radius;
  }
  if (p->xtravel != 0) {
    xvel = p->xtravel / 20;
  } else {
    // Friction (not scaled by timeScale).
    if (xvel > 0) xvel -= g.gravity;
    if (xvel < 0) xvel += g.gravity;
  }
}

bool TBall::brickTest(Game& g, TBrickGrid* grid) {
  // Without vertical motion no brick responds, so none can be struck.
  if (yvel == 0) return false;
  const float top = y - radius, bottom = y + radius, left = x - radius, right = x + radius;

  // The pixel-exact test; a brick without an image (an unknown shape) is
  // judged by its box alone.
  auto touches = [&](const TBrick& b, float bx, float by) {
    if (!b.image || !g.ballImage) return true;
    return g.media.imagesCollide(b.image, static_cast<float>(static_cast<int>(bx)),
                                 static_cast<float>(static_cast<int>(by)), 0, 0, 1, 1, g.ballImage,
                                 static_cast<float>(static_cast<int>(x)),
                                 static_cast<float>(static_cast<int>(y)), 0, 0, drawScale, drawScale);
  };
  auto respond = [&](float bx, float by, float bw, float bh) {
    float dv = yvel > 0 ? bottom - (by - bh) : (by + bh) - top;
    float dh = 0;
    if (xvel > 0) dh = right - (bx - bw);
    else if (xvel < 0) dh = (bx + bw) - left;
    if (xvel == 0) yvel = -yvel;
    else if (dv > dh) xvel = -xvel;   // a side hit
    else yvel = -yvel;                // ties count as top or bottom hits
  };
  auto boxHit = [&](float bx, float by, float bw, float bh) {
    return bottom >= by - bh && top <= by + bh && right >= bx - bw && left <= bx + bw;
  };

  if (!grid) {
    for (const auto& bp : g.bricks) {
      TBrick& b = *bp;
      if (!boxHit(b.x, b.y, b.halfWidth, b.halfHeight)) continue;
      if (!touches(b, b.x, b.y)) continue;
      respond(b.x, b.y, b.halfWidth, b.halfHeight);
      std::shared_ptr<TBrick> keep = bp;
      b.hit();
      return true;
    }
    return false;
  }

  if (!grid->current(g.bricks)) grid->build(g.bricks);
  int c0, r0, c1, r1;
  TBrickGrid::cellRange(left, top, right, bottom, c0, r0, c1, r1);
  // The first brick in list order that the ball touches: every cell's list
  // is in list order, so each cell is searched only below the best so far.
  int best = -1;
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const int cell = row * TBrickGrid::kCols + col;
      for (const TBrickGrid::Item* it = grid->cellBegin(cell); it != grid->cellEnd(cell); ++it) {
        const int i = it->index;
        if (best >= 0 && i >= best) break;
        if (!(bottom >= it->top && top <= it->bottom && right >= it->left && left <= it->right)) continue;
        if (grid->removed(i)) continue;
        const TBrickGrid::Box& bx = grid->box(i);
        if (!touches(*grid->brick(i), bx.bx, bx.by)) continue;
        best = i;
        break;
      }
    }
  }
  if (best < 0) return false;
  const TBrickGrid::Box& bx = grid->box(best);
  respond(bx.bx, bx.by, bx.bw, bx.bh);
  std::shared_ptr<TBrick> keep = grid->brick(best);
  const uint64_t before = g.bricks.version();
  keep->hit();
  const uint64_t after = g.bricks.version();
  if (after != before) {
    // The destroying blow took the brick out; anything else rebuilds the grid.
    if (after == before + 1 && !g.bricks.contains(keep.get())) grid->markRemoved(best, after);
    else grid->invalidate();
  }
  return true;
}

namespace {

bool moving(const TBall& b) { return subSteps(b.ballspeed) > 0 && (b.xvel != 0 || b.yvel != 0); }

// The resting copies that multiplyBalls leaves among the bricks hang there
// while other balls are in play. Once no ball moves any more they would keep
// the round alive for ever (no life is lost, no ball is served), so those
// the paddle cannot reach start to fall: the player strikes them or loses
// them. Resting balls the paddle can reach wait for it, as a served one does.
void releaseHangingBalls(Game& g) {
  const TPaddle* p = g.paddle.get();
  if (!p) return;
  for (const auto& b : g.balls)
    if (moving(*b)) return;
  for (const auto& b : g.balls)
    if (b->yvel == 0 && !p->canReach(b->y, b->radius)) b->yvel = g.gravity;  // gravity takes it from here
}

template <class Step>
void forEachBall(Game& g, Step step) {
  const bool started = g.inState(states::started);
  if (started) releaseHangingBalls(g);
  for (const auto& bp : g.balls) {
    std::shared_ptr<TBall> b = bp;   // a ball that falls out is still drawn once
    if (started) step(*b);
    b->draw(g);
  }
}

}  // namespace

void updateAllBalls(Game& g) {
  // Rebuilt every frame: the editor can move bricks without changing the list.
  TBrickGrid grid;
  grid.build(g.bricks);
  forEachBall(g, [&](TBall& b) { b.update(g, &grid); });
}

void updateAllBallsPlainScan(Game& g) {
  forEachBall(g, [&](TBall& b) { b.update(g, nullptr); });
}

void spawnBalls(Game& g, int n) {
  std::shared_ptr<TBall> first = g.balls.first();
  if (!first) return;
  for (int i = 0; i < n; ++i) {
    auto b = std::make_shared<TBall>();
    b->ballspeed = first->ballspeed;
    b->x = first->x;
    b->y = first->y;
    b->radius = first->radius;
    b->bounceLoss = first->bounceLoss;
    b->xvel = g.media.randFloat(-0.3f, 0.3f);
    b->yvel = g.media.randFloat(-1.0f, -0.5f);
    g.balls.append(b);
  }
}

void multiplyBalls(Game& g, int k) {
  // Only the balls in play when the operation starts are copied.
  for (const auto& src : g.balls.toVector()) {
    for (int i = 0; i < k - 1; ++i) {
      auto b = std::make_shared<TBall>();
      b->x = src->x;
      b->y = src->y;
      b->radius = src->radius;
      if (src->ballspeed > 0) b->ballspeed = src->ballspeed;
      g.balls.insertFront(b);
    }
  }
}
