// Feedback of play: shards of a destroyed brick and the rising "+10" that
// also credits the points.
#pragma once

#include <memory>

#include "core/entity.h"

class Game;

class TDebris {
 public:
  float x = 0, y = 0;
  int red = 0, green = 0, blue = 0;
  float alpha = 0.6f;
  int direction = 0;     // degrees, 0 = straight down
  float speed = 5;
  int age = 0;
  int piece = 0;         // 1..17
  int spin = 0;
  float scale = 0;

  // One frame of flight; false once the shard's time is up (it is drawn
  // that frame still, then dropped).
  bool update(Game& g);
  void draw(Game& g);
};

void spawnDebris(Game& g, int x, int y, int r, int gr, int b);
void updateAllDebris(Game& g);

class TScorePopup : public TEntity {
 public:
  int value = 0;
  float alpha = 0.8f;
  float age = 0;
  int lifetime = 30;
  float riseSpeed = 0;

  // Shows "+value" near (x, y) and adds value to the player's score.
  static void create(Game& g, int value, int x, int y);
  // Draws it and moves it on; false once it has been shown its lifetime.
  bool updateAndDraw(Game& g);
};

void updateAllPopups(Game& g);
