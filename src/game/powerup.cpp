/*
 * Builds the thirteen capsule kinds and runs each capsule through its life. loadPowerUpKinds turns
 * the kKinds table into TPowerUpKind objects in g.powerUpKinds; each id is the table position plus
 * one, and all kinds share one tile image and one glass image. TPowerUp::create looks a kind up by
 * id and appends the capsule to g.poweruplist. Each frame, updateAllPowerUps makes every capsule
 * fall, tests it against the paddle and draws it. A caught capsule passes its kind's id to
 * applyPowerUp, whose cases follow the table's order.
 */
#include "game/powerup.h"

#include "core/game.h"
#include "game/ball.h"
#include "game/paddle.h"
#include "game/soundbank.h"

namespace {
struct KindDef {
  const char* name;
  const char* icon;
  int r, g, b;
};
// Table order is the id order: entry 0 becomes id 1 (the faster ball) and entry 12 becomes id 13
// (enlarge).
const KindDef kKinds[13] = {
    {"Faster ball", "faster", 230, 230, 230}, {"Slower ball", "slower", 230, 230, 230},
    {"Magnet", "magnet", 0, 255, 0},          {"Multiball +3", "multi3x", 0, 255, 0},
    {"Multiball +5", "multi5x", 0, 255, 0},   {"Multiball +9", "multi9x", 0, 255, 0},
    {"Multiball +15", "multi15x", 0, 255, 0}, {"Multiball x2", "multix2", 0, 255, 0},
    {"Multiball x3", "multix3", 0, 255, 0},   {"Stretch!", "stretch", 0, 255, 0},
    {"Narrow!", "narrow", 255, 0, 0},         {"Shrink!", "shrink", 255, 0, 0},
    {"Enlarge!", "enlarge", 0, 255, 0},
};
}  // namespace

void loadPowerUpKinds(Game& g) {
  if (!g.powerUpKinds.isEmpty()) return;
  media::Media& m = g.media;
  media::ImagePtr tile = m.loadImage("incbin::images\\powerup\\_tile.png");
  media::ImagePtr glass = m.loadImage("incbin::images\\powerup\\_glass.png");
  for (int i = 0; i < 13; ++i) {
    auto k = std::make_shared<TPowerUpKind>();
    k->name = kKinds[i].name;
    k->image = m.loadImage(std::string("incbin::images\\powerup\\") + kKinds[i].icon + ".png");
    k->id = i + 1;
    k->red = kKinds[i].r;
    k->green = kKinds[i].g;
    k->blue = kKinds[i].b;
    k->tileImage = tile;
    k->glassImage = glass;
    g.powerUpKinds.append(k);
  }
}

std::shared_ptr<TPowerUpKind> findPowerUpKind(Game& g, int id) {
  for (const auto& k : g.powerUpKinds)
    if (k->id == id) return k;
  return nullptr;
}

std::shared_ptr<TPowerUp> TPowerUp::create(Game& g, int kindId, int x, int y, int falling) {
  auto p = std::make_shared<TPowerUp>(g);
  p->x = static_cast<float>(x);
  p->y = static_cast<float>(y);
  // A capsule given 0 hangs still at first: fall adds 0.05 per frame, so after 20 frames it moves
  // 0.8 pixels per frame at timeScale 1.
  p->fallSpeed = static_cast<float>(g.media.randInt(0, 1));
  p->falling = falling != 0 ? 1 : 0;
  // An id outside 1..13 finds no kind: such a capsule draws nothing and does nothing.
  p->kind = findPowerUpKind(g, kindId);
  p->kindId = kindId;
  g.poweruplist.append(p);
  return p;
}

void TPowerUp::release(int rx, int ry) {
  x = static_cast<float>(rx);
  y = static_cast<float>(ry);
  falling = 1;
}

void TPowerUp::fall() {
  if (!falling) return;
  y += 0.8f * fallSpeed * g_->timeScale;
  fallSpeed += 0.05f;
}

void TPowerUp::check() {
  // Only a falling capsule is in play: one still inside its brick (or lying
  // free where the editor left it, which play never shows) cannot be caught,
  // and stays with its brick wherever that is.
  if (!falling) return;
  Game& g = *g_;
  if (const TPaddle* p = g.paddle.get()) {
    const float px = p->x, py = p->y, hh = p->halfHeight, cw = p->catchHalfWidth;
    // Vertically the capsule reaches 25 pixels above and below its centre, but across only its
    // centre is tested. With the paddle at y 580, capsules are caught for centres from 543.5 to
    // 616.5.
    if (y + 25 >= py - hh && y - 25 <= py + hh && x >= px - cw && x <= px + cw) {
      // A capsule of an unknown kind is taken away quietly: it has no effect.
      const bool known = kind != nullptr;
      if (known) applyPowerUp(g, kind->id);
      remove();   // may release this capsule: no member is touched below
      if (known && g.sounds) g.sounds->play("powerup", 1.0f);
      return;
    }
  }
  if (y > 640) remove();
}

void TPowerUp::draw(int mode) {
  if (mode == 0 && !falling) return;
  if (!kind) return;   // nothing to draw for an unknown kind
  media::Media& m = g_->media;
  if (mode == 1) {
    if (!falling) m.setScale(0.5f, 0.5f);
    if (highlighted) m.setColor(255, 0, 0);
    else m.setColor(kind->red, kind->green, kind->blue);
  } else {
    m.setColor(kind->red, kind->green, kind->blue);
  }
  m.drawImage(kind->tileImage, x, y);
  // Only the tile carries the kind's colour; the icon and the glass are drawn untinted over it.
  m.setColor(255, 255, 255);
  m.drawImage(kind->image, x, y);
  m.drawImage(kind->glassImage, x, y);
  m.setScale(1, 1);
}

void TPowerUp::remove() { g_->poweruplist.remove(this); }

void updateAllPowerUps(Game& g) {
  for (const auto& pp : g.poweruplist) {
    // The local copy keeps the capsule alive while check() removes it from the list.
    std::shared_ptr<TPowerUp> p = pp;
    p->fall();
    p->check();
    p->draw(0);
  }
}

void applyPowerUp(Game& g, int kindId) {
  TPaddle* paddle = g.paddle.get();
  switch (kindId) {
    case 1:
      for (const auto& b : g.balls) {
        if (!(b->ballspeed < 5.0f)) break;
        b->changeSpeed(0.1f);
      }
      break;
    case 2:
      for (const auto& b : g.balls) {
        if (!(b->ballspeed > TBall::minSpeed)) break;
        b->changeSpeed(-0.1f);
      }
      break;
    case 3:
      // Each catch flips the magnet, so catching a second magnet turns it off.
      if (paddle) paddle->magnet = paddle->magnet == 0 ? 1 : 0;
      break;
    case 4: spawnBalls(g, 3); break;
    case 5: spawnBalls(g, 5); break;
    case 6: spawnBalls(g, 9); break;
    case 7: spawnBalls(g, 15); break;
    case 8: multiplyBalls(g, 2); break;
    case 9: multiplyBalls(g, 3); break;
    case 10:
      // From the starting width of 144, stretching gives 169, 194 and 219, then stops.
      if (paddle && paddle->width < 200) paddle->setWidth(paddle->width + 25);
      break;
    case 11:
      // From 144, narrowing gives 119, 94, 69 and 44, then stops.
      if (paddle && paddle->width > 60) paddle->setWidth(paddle->width - 25);
      break;
    case 12:
      for (const auto& b : g.balls)
        if (b->radius >= 5) b->radius -= 2.5f;
      break;
    case 13:
      for (const auto& b : g.balls)
        if (b->radius <= 30) b->radius += 2.5f;
      break;
    default:
      break;   // unknown kinds have no effect
  }
}
