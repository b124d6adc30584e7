// The game's own mouse pointer: moved by relative mouse motion around the
// window centre, clamped to the screen, drawn on top of everything, and
// carrying the editor's held brick or capsule.
#pragma once

#include <memory>

#include "app/entity.h"
#include "media/media.h"

class Game;
class TBrick;
class TPowerUp;

class TPointer : public TEntity {
 public:
  explicit TPointer(Game& g);
  int leftClicked = 0;
  int rightClicked = 0;
  media::ImagePtr image;
  int hidden = 0;
  float prevX = 0, prevY = 0;
  int frozen = 0;
  float centreX = 400, centreY = 300;
  float sensitivity = 1.0f;
  std::shared_ptr<TPowerUp> heldPowerUp;
  std::shared_ptr<TBrick> heldBrick;
  int selecting = 0;
  float dragStartX = 0, dragStartY = 0;
  int snapping = 0;
  int placing = 0;

  void update();
  void draw();
  void resetPosition();
  void snapPointerX(int grid);
  void snapPointerY(int grid);
  void drawGrid(int cellWidth, int cellHeight);

 private:
  bool beginSnap(int grid);
  Game& g_;
};
