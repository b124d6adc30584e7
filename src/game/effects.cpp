/*
 * Spawns and animates the shards of a destroyed brick and the rising score pop-ups. spawnDebris
 * pushes seventeen shards into g.debrisList, one for each piece image. Each frame, updateAllDebris
 * moves and draws every shard, then drops the expired ones. TScorePopup::create queues a pop-up
 * and credits its value at once; updateAllPopups draws and ages each pop-up until it expires. Each
 * draw resets the shared media colour, scale, rotation and alpha to their defaults afterwards.
 */
#include "game/effects.h"

#include <algorithm>

#include "core/game.h"
#include "core/score_record.h"

void spawnDebris(Game& g, int x, int y, int r, int gr, int b) {
  for (int piece = 1; piece <= 17; ++piece) {
    TDebris d;
    d.x = static_cast<float>(x);
    d.y = static_cast<float>(y);
    d.red = r;
    d.green = gr;
    d.blue = b;
    d.piece = piece;
    d.direction = g.media.randInt(0, 360);
    d.spin = g.media.randInt(0, 360);
    d.scale = static_cast<float>(g.media.randInt(0, 1));   // about half are invisible
    d.speed = static_cast<float>(g.media.randInt(4, 8));
    g.debrisList.push_back(d);
  }
}

bool TDebris::update(Game& g) {
  // The lifetime follows timeScale: at 1 a shard lasts 100 frames, and at 0.5 only 50.
  if (static_cast<float>(age) >= 100 * g.timeScale) {
    g.media.setRotation(0);
    return false;
  }
  x += media::sinDeg(static_cast<float>(direction)) * speed * g.timeScale;
  y += media::cosDeg(static_cast<float>(direction)) * speed * g.timeScale;
  age += 1;
  // Speed grows every frame, so a shard that starts at 4 moves 24 pixels per frame after 100
  // frames at timeScale 1.
  speed += 0.2f * g.timeScale;
  spin = static_cast<int>(static_cast<float>(spin) + 10 * g.timeScale);
  return true;
}

void TDebris::draw(Game& g) {
  media::Media& m = g.media;
  m.setColor(red, green, blue);
  m.setScale(scale, scale);
  m.setRotation(static_cast<float>(spin));
  m.setAlpha(alpha);
  if (piece >= 1 && piece <= 17) m.drawImage(g.debrisImages[piece - 1], x, y);
  m.setAlpha(1);
  m.setRotation(0);
  m.setScale(1, 1);
  m.setColor(255, 255, 255);
}

void updateAllDebris(Game& g) {
  std::vector<TDebris>& list = g.debrisList;
  std::vector<char> done(list.size(), 0);
  for (size_t i = 0; i < list.size(); ++i) {
    // An expired shard is only flagged here, so it is still drawn this frame; the erase below
    // reads the flags in list order.
    done[i] = !list[i].update(g);
    list[i].draw(g);
  }
  size_t i = 0;
  std::erase_if(list, [&](const TDebris&) { return done[i++] != 0; });
}

void TScorePopup::create(Game& g, int value, int x, int y) {
  TScorePopup p;
  p.value = value;
  p.x = static_cast<float>(x - 20);
  p.y = static_cast<float>(y - 5);
  g.scorePopups.push_back(p);
  // The pop-up is what credits a destroyed brick's points.
  if (g.playerRecord) g.playerRecord->score += value;
}

bool TScorePopup::updateAndDraw(Game& g) {
  media::Media& m = g.media;
  m.setAlpha(alpha);
  m.drawText("+" + std::to_string(value), x, y);
  m.setAlpha(1);
  // The text is drawn before the age test, so with lifetime 30 it shows for 32 frames (ages 0 to
  // 31).
  if (age > static_cast<float>(lifetime)) return false;
  age += 1;
  y -= 0.2f * riseSpeed;
  riseSpeed += 0.1f;
  alpha += 0.01f;
  return true;
}

void updateAllPopups(Game& g) {
  std::erase_if(g.scorePopups, [&](TScorePopup& p) { return !p.updateAndDraw(g); });
}
