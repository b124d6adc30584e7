// A player for headless games: it sends its input through the backend, as
// the window system would (so a recording sees it), steers the paddle under
// the lowest falling ball and up into it, chases falling capsules, and can
// be told to hold slow motion, to let the balls go, or to hit keys.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/game.h"
#include "game/gameplay.h"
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

  // Queues this frame's pointer motion, then runs the frame.
  bool step() {
    steer();
    return g_.frame();
  }

 private:
  void steer() {
    if (!g_.paddle || g_.pointer->frozen) return;
    const TPointer& p = *g_.pointer;
    float tx = 400, ty = 578;
    const TBall* urgent = nullptr;
    for (const auto& b : g_.balls)
      if (b->yvel >= 0 && b->y > 200 && (!urgent || b->y > urgent->y)) urgent = b.get();
    const TPowerUp* capsule = nullptr;
    for (const auto& c : g_.poweruplist)
      if (c->falling && c->y > 250 && c->y < 600 && (!capsule || c->y > capsule->y)) capsule = c.get();
    if (urgent && letGo) {
      tx = urgent->x < 400 ? 760 : 40;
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
};
