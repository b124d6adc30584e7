/*
 * Turns level definitions into bricks in g.bricks, gives them their shape's size and image, and
 * handles a blow: the last blow releases the capsule, score popup, sound and debris, then takes
 * the brick out of the list. Drawing dims every brick while the editor has a selection, and
 * completion counts only bricks that canBeBroken accepts. TBrickGrid indexes a snapshot of the
 * list by 32-pixel cells, grouped by a counting pass and stored in list order inside each cell, so
 * the ball's early stop in a cell is correct.
 */
#include "game/brick.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/game.h"
#include "core/score_record.h"
#include "game/effects.h"
#include "game/powerup.h"
#include "game/soundbank.h"
#include "level/editor_state.h"

void createBrickShapes(Game& g) {
  // A second call changes nothing; setShape calls this every time, so the shapes exist before the
  // first lookup.
  if (!g.brickShapes.isEmpty()) return;
  for (int i = 0; i < 6; ++i) {
    auto s = std::make_shared<TBrickShape>();
    s->id = i + 1;
    s->width = kBrickShapeSizes[i][0];
    s->height = kBrickShapeSizes[i][1];
    s->image = g.brickImages[i];
    g.brickShapes.append(s);
  }
}

std::shared_ptr<TBrick> TBrick::create(Game& g, const BrickDef& d) {
  if (d.shapeId < 1) g.fatal("muh");
  auto b = std::make_shared<TBrick>(g);
  // With def id 0 and nextBrickId 7 the brick gets 7; the counter still advances below for every
  // brick, even one that keeps its own id.
  b->id = createdBrickId(d.id, g.nextBrickId);
  b->setShape(g, d.shapeId);
  b->x = d.x;
  b->y = d.y;
  b->hits = d.hits;
  b->red = d.red;
  b->green = d.green;
  b->blue = d.blue;
  b->alpha = d.alpha;
  if (d.powerUpKind > 0) {
    b->powerUp = TPowerUp::create(g, d.powerUpKind, static_cast<int>(d.x), static_cast<int>(d.y), 0);
    b->powerUpKind = d.powerUpKind;
  } else {
    b->powerUpKind = 0;
  }
  // The count stops at the end of an int rather than overflow: the bricks
  // made after that share the last number.
  if (g.nextBrickId < INT_MAX) ++g.nextBrickId;
  g.bricks.append(b);
  return b;
}

// Resets size and image first, so a brick changed to an unknown shape keeps nothing from its old
// one.
void TBrick::setShape(Game& g, int newShapeId) {
  createBrickShapes(g);
  shapeId = newShapeId;
  // A shape id above 6 matches no shape: the brick has no image and zero size.
  image.reset();
  width = height = halfWidth = halfHeight = 0;
  for (const auto& s : g.brickShapes) {
    if (s->id == shapeId) {
      image = s->image;
      height = s->height;
      width = s->width;
      halfHeight = height / 2;
      halfWidth = width / 2;
      break;
    }
  }
}

BrickDef TBrick::def() const {
  return BrickDef{shapeId, x, y, red, green, blue, alpha, hits, powerUpKind, id, 0};
}

void TBrick::draw(int highlight) {
  media::Media& m = g_->media;
  m.setColor(red, green, blue);
  // With a selection, highlight 1 draws fully opaque and any other value at 0.2, ignoring the
  // brick's own alpha.
  if (!g_->editor->selectionlist.isEmpty()) m.setAlpha(highlight == 1 ? 1.0f : 0.2f);
  else m.setAlpha(alpha);
  m.drawImage(image, x, y, 0);
  m.setColor(255, 255, 255);
  m.setAlpha(1.0f);
}

void TBrick::hit() {
  Game& g = *g_;
  if (hits == 1) {
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    if (powerUp) powerUp->release(cx, cy);
    TScorePopup::create(g, scoreValue, cx, cy);
    if (g.sounds) g.sounds->play(g.media.randInt(0, 1) == 0 ? "pop2" : "pop3", 1.0f);
    spawnDebris(g, cx, cy, red, green, blue);
    // Last: the list may hold the only reference to this brick.
    g.bricks.remove(this);
  } else if (hits > 1) {
    --hits;
    // Only blows that leave the brick standing add 10 here, and only when a player record exists.
    if (g.playerRecord) g.playerRecord->score += 10;
  }
  // A brick with hits of 0 or less cannot be destroyed.
}

void drawAllBricks(Game& g) {
  for (const auto& b : g.bricks) b->draw(0);
  if (g.inState(states::edit))
    for (const auto& b : g.editor->selectionlist) b->draw(0);
}

int bricksLeft(const Game& g) {
  int n = 0;
  for (const auto& b : g.bricks)
    if (canBeBroken(b->def())) ++n;
  return n;
}

// The same test as bricksLeft, stopping at the first brick that can still be broken.
bool levelCleared(const Game& g) {
  for (const auto& b : g.bricks)
    if (canBeBroken(b->def())) return false;
  return true;
}

// ---------------------------------------------------------------- grid

void TBrickGrid::cellRange(float x0, float y0, float x1, float y1, int& c0, int& r0, int& c1,
                           int& r1) {
  // Clamping keeps the mapping monotone, so two overlapping boxes always
  // share a cell, wherever they are (NaN lands in cell 0).
  auto cell = [](float v, int n) {
    // With kCell 32, v = 100 gives cell 3, v = -5 gives 0, and v = 900 gives 28.125, clamped to 24
    // when kCols is 25.
    float c = std::floor(v / static_cast<float>(kCell));
    if (!(c >= 0)) return 0;
    if (c >= static_cast<float>(n - 1)) return n - 1;
    return static_cast<int>(c);
  };
  c0 = cell(x0, kCols);
  c1 = cell(x1, kCols);
  r0 = cell(y0, kRows);
  r1 = cell(y1, kRows);
}

void TBrickGrid::build(const TList<TBrick>& bricks) {
  bricks_ = bricks.toVector();
  const int n = static_cast<int>(bricks_.size());
  boxes_.resize(n);
  removed_.assign(n, 0);
  // Counts go one slot ahead of their cell, so the running sum below turns them into begin
  // offsets.
  start_.assign(kCols * kRows + 1, 0);
  std::vector<int> ranges(4 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const TBrick& b = *bricks_[i];
    Box& bx = boxes_[i];
    bx = {b.x, b.y, b.halfWidth, b.halfHeight};
    int* r = &ranges[4 * static_cast<size_t>(i)];
    cellRange(bx.bx - bx.bw, bx.by - bx.bh, bx.bx + bx.bw, bx.by + bx.bh, r[0], r[1], r[2], r[3]);
    for (int row = r[1]; row <= r[3]; ++row)
      for (int col = r[0]; col <= r[2]; ++col) ++start_[row * kCols + col + 1];
  }
  // Counts 2, 0, 3 become offsets 0, 2, 2, 5.
  for (int c = 0; c < kCols * kRows; ++c) start_[c + 1] += start_[c];
  items_.resize(start_[kCols * kRows]);
  // A write cursor per cell; because bricks are taken in ascending index order, each cell's items
  // stay ascending.
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (int i = 0; i < n; ++i) {
    const int* r = &ranges[4 * static_cast<size_t>(i)];
    const Box& b = boxes_[i];
    const Item item{i, b.bx - b.bw, b.by - b.bh, b.bx + b.bw, b.by + b.bh};
    for (int row = r[1]; row <= r[3]; ++row)
      for (int col = r[0]; col <= r[2]; ++col) items_[fill[row * kCols + col]++] = item;
  }
  // Storing the list's version is what lets current() tell whether this snapshot still matches.
  version_ = bricks.version();
  built_ = true;
}

void TBrickGrid::markRemoved(int index, uint64_t newVersion) {
  // The brick's items stay in their cells; the flag makes lookups skip them, and the new version
  // keeps current() true without a rebuild.
  removed_[index] = 1;
  version_ = newVersion;
}
