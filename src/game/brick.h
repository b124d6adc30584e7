// Bricks: six fixed shapes, a colour and opacity, a number of blows to take
// and an optional capsule that falls out when the brick is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/entity.h"
#include "core/tlist.h"
#include "game/brick_def.h"
#include "media/media.h"

class Game;
class TPowerUp;

class TBrickShape {
 public:
  int id = 0;
  float width = 0, height = 0;
  media::ImagePtr image;
};

class TBrick : public TEntity {
 public:
  explicit TBrick(Game& g) : g_(&g) {}

  float height = 0, width = 0;
  float halfHeight = 0, halfWidth = 0;
  int hits = 1;
  int red = 0, green = 0, blue = 0;
  float alpha = 1.0f;
  std::shared_ptr<TPowerUp> powerUp;
  int powerUpKind = 0;
  int shapeId = 0;
  int id = 0;
  int selected = 0, editorMark = 0;
  uint32_t editKey = 0;   // the editor history's name for this brick (0: none yet)
  int scoreValue = 10;
  media::ImagePtr image;

  // Makes a brick and appends it to g.bricks (with its hidden capsule in
  // g.poweruplist when it holds one). A shape id below 1 is fatal ("muh").
  static std::shared_ptr<TBrick> create(Game& g, const BrickDef& def);
  // The brick as a definition: what a level file line holds for it.
  BrickDef def() const;
  // Takes the size and image of shape `shapeId` (none for an unknown id).
  void setShape(Game& g, int shapeId);
  void draw(int highlight);
  // Struck by a ball; in the editor this is how a brick is deleted.
  void hit();

 private:
  Game* g_;
};

void drawAllBricks(Game& g);
// True when no brick left in g.bricks can be broken by a ball (canBeBroken):
// the level is complete, even if bricks that can never be broken remain.
bool levelCleared(const Game& g);
// The bricks still to break: those that count toward completion.
int bricksLeft(const Game& g);
// Fills g.brickShapes with the six shapes if it is empty.
void createBrickShapes(Game& g);

// A uniform grid over the brick boxes, so that a ball tests only the bricks
// near it. It is a snapshot of g.bricks: built from the list in list order,
// it remembers the bricks struck out of the list since, and is rebuilt when
// the list changed any other way.
class TBrickGrid {
 public:
  static constexpr int kCell = 32;
  static constexpr int kCols = 800 / kCell;   // x beyond the screen clamps to the edge cells
  static constexpr int kRows = 640 / kCell;

  void build(const TList<TBrick>& bricks);
  bool current(const TList<TBrick>& bricks) const { return built_ && version_ == bricks.version(); }
  void invalidate() { built_ = false; }

  // Called after a struck brick has left the list (its list index).
  void markRemoved(int index, uint64_t newVersion);

  struct Box {
    float bx, by, bw, bh;
  };
  // One brick in one cell, with its box edges computed exactly as the
  // ball's box test computes them, so the test can run on the cell alone.
  struct Item {
    int index;
    float left, top, right, bottom;   // bx - bw, by - bh, bx + bw, by + bh
  };
  // Cell range of a box [x0,x1] x [y0,y1].
  static void cellRange(float x0, float y0, float x1, float y1, int& c0, int& r0, int& c1, int& r1);

  const Box& box(int i) const { return boxes_[i]; }
  const std::shared_ptr<TBrick>& brick(int i) const { return bricks_[i]; }
  bool removed(int i) const { return removed_[i] != 0; }
  // Brick indices of one cell, ascending (that is, in list order).
  const Item* cellBegin(int cell) const { return items_.data() + start_[cell]; }
  const Item* cellEnd(int cell) const { return items_.data() + start_[cell + 1]; }

 private:
  bool built_ = false;
  uint64_t version_ = 0;
  std::vector<std::shared_ptr<TBrick>> bricks_;
  std::vector<Box> boxes_;
  std::vector<uint8_t> removed_;
  std::vector<int> start_;   // kCols * kRows + 1 offsets into items_
  std::vector<Item> items_;
};
