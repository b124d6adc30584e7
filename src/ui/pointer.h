// The game's own mouse pointer: moved by relative mouse motion around the
// window centre, clamped to the screen, drawn on top of everything. The
// paddle follows it in play, the widgets test it, and in the editor it
// carries a brick or capsule (held in g.editor) and snaps it to the grid.
#pragma once

#include "core/entity.h"
#include "media/media.h"

class Game;

class TPointer : public TEntity {
 public:
  explicit TPointer(Game& g);
  int leftClicked = 0;
  int rightClicked = 0;
  int wheel = 0;                 // wheel notches this frame, positive away from the player
  media::ImagePtr image;
  int hidden = 0;
  float prevX = 0, prevY = 0;
  int frozen = 0;
  float centreX = 400, centreY = 300;
  float sensitivity = 1.0f;

  void update();
  void draw();
  void resetPosition();
  // In the editor: moves the carried brick (and the pointer) so that the
  // brick's edges lie on the grid, and sets the editor's snapping flag.
  void snapPointerX(int grid);
  void snapPointerY(int grid);
  // Grey guide lines over the editor's field; the vertical ones stop short
  // of x = right (the side panel's edge, or the screen's with it away).
  void drawGrid(int cellWidth, int cellHeight, int right = 649);

 private:
  bool beginSnap(int grid);
  Game& g_;
};
