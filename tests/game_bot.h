// A player for headless games: it sends its input through the backend, as
// the window system would (so a recording sees it), steers the paddle under
// the lowest falling ball and up into it, chases falling capsules, and can
// be told to hold slow motion, to let the balls go, or to hit keys.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/game.h"
#include "core/score_record.h"
#include "core/states.h"
#include "game/brick.h"
#include "game/gameplay.h"
#include "game/paddle.h"
#include "media/headless.h"
#include "media/media.h"
#include "ui/pointer.h"

class GameBot {
 public:
  GameBot(Game& g, media::HeadlessBackend& backend) : g_(g), backend_(backend) {}

  void send(media::InputEvent::Type t, int code = 0, int x = 0, int y = 0) {
    media::InputEvent e{t};
    e.code = code;
    e.x = x;
    e.y = y;
    backend_.queueEvent(e);
  }
  void key(int code) {
    send(media::InputEvent::KeyDown, code);
    send(media::InputEvent::KeyUp, code);
  }
  void slowMotion(bool on) {
    if (on == slow_) return;
    slow_ = on;
    send(on ? media::InputEvent::MouseDown : media::InputEvent::MouseUp, 2);
  }
  // While set, the paddle keeps away from the balls.
  bool letGo = false;
  // While set, the strike sends the ball toward a brick that is left, and
  // another one whenever a while passes without a hit, so that the ball
  // never settles into a path that misses the last bricks.
  bool aim = false;

  // Queues this frame's pointer motion, then runs the frame.
  bool step() {
    steer();
    return g_.frame();
  }

 private:
  // The paddle's sideways travel per frame at the strike that sends the
  // ball toward a brick that is left; another brick whenever a while
  // passes without points.
  float strikeTravel(const TBall& ball) {
    std::vector<const TBrick*> left;
    for (const auto& b : g_.bricks)
      if (canBeBroken(b->def())) left.push_back(b.get());
    if (left.empty()) return 0;
    const int phase = stall_ / 400;
    const TBrick& target = *left[static_cast<size_t>(phase * 7) % left.size()];
    const float rise = std::max(100.0f, ball.y - target.y);
    // The flight bends under gravity, so the straight line misses now and
    // then: each stall tries the line a little to either side.
    const float nudge = static_cast<float>(phase % 5 - 2) * 0.05f;
    float xvel = std::clamp((target.x - ball.x) / rise + nudge, -0.5f, 0.5f);
    // Straight up helps nobody twice: a little to one side, then the other.
    if (std::abs(xvel) < 0.05f) xvel = phase % 2 ? 0.08f : -0.08f;
    return xvel * 20;
  }

  // Where and in how many frames the falling ball comes down to `top`,
  // following its flight (gravity, the side walls) as the game moves it.
  void predictMeeting(const TBall& b, float top, float& meetX, float& framesLeft) const {
    float x = b.x, y = b.y, xv = b.xvel, yv = b.yvel;
    const int n = std::max(1, static_cast<int>(b.ballspeed));
    int steps = 0;
    while (y + b.radius < top && steps < 20000) {
      if (yv != 0) yv += g_.gravity;
      yv = std::clamp(yv, -1.0f, 1.0f);
      x += xv;
      y += yv;
      if (x >= 800 - b.radius || x <= b.radius) xv = -xv;
      ++steps;
    }
    meetX = x;
    framesLeft = static_cast<float>(steps) / static_cast<float>(n);
  }

  void steer() {
    const int score = g_.playerRecord->score;
    stall_ = score != lastScore_ ? 0 : stall_ + 1;
    lastScore_ = score;
    if (!g_.paddle || g_.pointer->frozen) return;
    const TPointer& p = *g_.pointer;
    float tx = 400, ty = 578;
    const TBall* urgent = nullptr;
    for (const auto& b : g_.balls)
      if (b->yvel >= 0 && b->y > 200 && (!urgent || b->y > urgent->y)) urgent = b.get();
    const TPowerUp* capsule = nullptr;
    for (const auto& c : g_.poweruplist)
      if (c->falling && c->y > 250 && c->y < 600 && (!capsule || c->y > capsule->y)) capsule = c.get();
    if (aim && !urgent) {
      // Waits where it is, high up, for the next ball to come down.
      tx = p.x;
      ty = 318;
    } else if (urgent && letGo) {
      tx = urgent->x < 400 ? 760 : 40;
    } else if (urgent && aim) {
      // The ball leaves the paddle with the paddle's sideways travel of the
      // frame before: the paddle waits behind the point where the ball will
      // meet it and sweeps through it at the speed that sends the ball to
      // the brick aimed at.
      const TPaddle& pad = *g_.paddle;
      float meetX = urgent->x, framesLeft = 0;
      predictMeeting(*urgent, 318 - pad.halfHeight, meetX, framesLeft);
      const float lead = strikeTravel(*urgent);
      tx = meetX - lead * std::min(framesLeft, 4.0f);
      // High up, where the strike sends the ball to the top of the field.
      ty = urgent->y > 290 ? urgent->y - 8 : 318;
    } else if (urgent && (!capsule || urgent->y > 420)) {
      // Under the ball, a little to the side the bricks are on, and up into
      // it once it is low: the paddle's own upward travel is the strike.
      tx = urgent->x + (urgent->x < 400 ? -12.0f : 12.0f);
      if (urgent->y > 470) ty = urgent->y - 8;
    } else if (capsule) {
      tx = capsule->x;
    }
    const int dx = static_cast<int>(std::clamp(tx - p.x, -60.0f, 60.0f));
    const int dy = static_cast<int>(std::clamp(ty - p.y, -60.0f, 60.0f));
    if (dx != 0 || dy != 0) send(media::InputEvent::MouseMove, 0, 400 + dx, 300 + dy);
  }

  Game& g_;
  media::HeadlessBackend& backend_;
  bool slow_ = false;
  int stall_ = 0, lastScore_ = 0;   // frames since the score last rose

 public:
  // How a level played to its end went.
  struct Outcome {
    std::string state;        // "completed", "gameover", or where the bound stopped it
    int frames = 0;
    int lives = 0;
    int bricksLeft = 0;
  };
};

// Plays the game started in `g` with a bot until the level is complete, the
// game is over or `maxFrames` frames have run.
inline GameBot::Outcome playLevel(Game& g, media::HeadlessBackend& backend, int maxFrames) {
  GameBot bot(g, backend);
  bot.aim = true;
  GameBot::Outcome o;
  while (o.frames < maxFrames && !g.inState(states::completed) && !g.inState(states::gameover)) {
    bot.step();
    ++o.frames;
  }
  o.state = g.stateManager->state;
  o.lives = g.playerRecord->lives;
  o.bricksLeft = bricksLeft(g);
  return o;
}
