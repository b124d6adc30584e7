// Power-up capsules: hidden in a brick, released by its destroying blow,
// falling, and applied at once when the paddle catches them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/media.h"

class Game;

class TPowerUpKind {
 public:
  virtual ~TPowerUpKind() = default;
  std::string name;
  int iconWidth = 50, iconHeight = 50;
  media::ImagePtr image;
  int id = 0;
  int red = 0, green = 0, blue = 0;
  media::ImagePtr tileImage;
  media::ImagePtr glassImage;
};

class TPowerUp : public TPowerUpKind {
 public:
  explicit TPowerUp(Game& g) : g_(&g) {}
  float x = 0, y = 0;
  float fallSpeed = 0;          // 0 or 1 at random when made
  std::shared_ptr<TPowerUpKind> kind;   // none for an id outside 1..13
  int kindId = 0;
  int falling = 0;
  int highlighted = 0;
  uint32_t editKey = 0;   // the editor history's name for this capsule (0: none yet)

  static std::shared_ptr<TPowerUp> create(Game& g, int kindId, int x, int y, int falling);
  void release(int x, int y);
  void fall();
  // A falling capsule that touches the paddle is caught (its effect applied
  // at once) and one below the screen is dropped; a capsule that is not
  // falling is left alone.
  void check();
  void draw(int mode);   // 0 in play, 1 in the editor
  void remove();

 private:
  Game* g_;
};

// Fills g.powerUpKinds with the thirteen kinds (once; a second call does nothing).
void loadPowerUpKinds(Game& g);
// The kind with that id, or none.
std::shared_ptr<TPowerUpKind> findPowerUpKind(Game& g, int id);
void updateAllPowerUps(Game& g);
// Applies a kind's effect; an unknown id does nothing.
void applyPowerUp(Game& g, int kindId);
