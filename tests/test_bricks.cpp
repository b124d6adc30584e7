// Bricks: creation and ids, blows and scoring, and the faded drawing while
// the editor has a selection.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/score_record.h"
#include "game/brick.h"
#include "game/effects.h"
#include "game/powerup.h"
#include "harness.h"

namespace {

using harness::imagesInFrame;

class BrickTest : public ::testing::Test {
 protected:
  void SetUp() override { harness::emptyPlayField(g); }
  harness::Harness h;
  Game& g = h.g();
};

// With the counter at 41, a created brick takes id 41 and moves the counter to 42. Shape 2 gives
// width 20 and halfHeight 10, and its image is brickImages[1], one below the shape id. Red was not
// given and comes out 255, and the new brick is last in the list.
TEST_F(BrickTest, CreateTakesNextBrickIdOrTheGivenOne) {
  g.nextBrickId = 41;
  auto b = TBrick::create(g, {.shapeId = 2, .x = 100, .y = 50, .green = 0, .blue = 0});
  EXPECT_EQ(b->id, 41);
  EXPECT_EQ(g.nextBrickId, 42);
  EXPECT_EQ(b->width, 20);
  EXPECT_EQ(b->halfHeight, 10);
  EXPECT_EQ(b->x, 100);
  EXPECT_EQ(b->y, 50);
  EXPECT_EQ(b->red, 255);
  EXPECT_EQ(b->image, g.brickImages[1]);
  EXPECT_EQ(g.bricks.last(), b);
  // A given id 7 is kept, yet the counter still moves on from 42 to 43. A negative id comes out as
  // 0.
  EXPECT_EQ(TBrick::create(g, {.shapeId = 6, .x = 0, .y = 0, .red = 0, .green = 0, .blue = 0, .id = 7})->id, 7);
  EXPECT_EQ(g.nextBrickId, 43);
  EXPECT_EQ(TBrick::create(g, {.shapeId = 6, .x = 0, .y = 0, .red = 0, .green = 0, .blue = 0, .id = -4})->id, 0);
  EXPECT_EQ(g.brickShapes.count(), 6u);
}

// Shape 0 throws FatalError with status 255 and writes the same message to the log. Neither the id
// counter nor the brick list changes. A shape above 6, by contrast, is created.
TEST_F(BrickTest, ShapeIdsOutsideTheTable) {
  const int next = g.nextBrickId;
  try {
    TBrick::create(g, {.shapeId = 0, .x = 10, .y = 10, .red = 0, .green = 0, .blue = 0});
    FAIL() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message, "muh");
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_TRUE(h.hasLog("muh"));
  EXPECT_EQ(g.nextBrickId, next);
  EXPECT_TRUE(g.bricks.isEmpty());
  // Above 6: loads, with no image and no size, and draws nothing.
  auto odd = TBrick::create(g, {.shapeId = 7, .x = 10, .y = 10, .red = 0, .green = 0, .blue = 0});
  EXPECT_FALSE(odd->image);
  EXPECT_EQ(odd->width, 0);
  h.m().clearScreen();
  drawAllBricks(g);
  // drawAllBricks puts no image in the frame for a brick that has no image.
  EXPECT_EQ(imagesInFrame(h.m()), 0);
}

// With 3 hits, each blow adds 10 to the score. Only the third blow removes the brick, adds one
// score popup and 17 debris pieces, sets the capsule falling at the brick's position and plays one
// of two sounds.
TEST_F(BrickTest, EveryBlowScoresTenAndOnlyTheLastDestroys) {
  auto b = TBrick::create(g, {.shapeId = 3, .x = 100, .y = 60, .red = 10, .green = 20, .blue = 30, .hits = 3, .powerUpKind = 10});
  auto capsule = b->powerUp;
  ASSERT_TRUE(capsule);
  // Cleared so that only sounds caused by the blows below are recorded.
  h.m().clearSoundRecord();
  b->hit();
  b->hit();
  EXPECT_EQ(g.playerRecord->score, 20);
  EXPECT_EQ(b->hits, 1);
  EXPECT_EQ(capsule->falling, 0);
  EXPECT_TRUE(g.scorePopups.empty());
  EXPECT_TRUE(g.debrisList.empty());
  EXPECT_TRUE(h.m().soundRecord().empty());
  b->hit();
  EXPECT_EQ(g.playerRecord->score, 30);
  EXPECT_TRUE(g.bricks.isEmpty());
  EXPECT_EQ(g.scorePopups.size(), 1u);
  EXPECT_EQ(g.debrisList.size(), 17u);
  EXPECT_EQ(capsule->falling, 1);
  EXPECT_EQ(capsule->x, 100);
  EXPECT_EQ(capsule->y, 60);
  ASSERT_FALSE(h.m().soundRecord().empty());
  const std::string p = h.m().soundRecord()[0].path;
  EXPECT_TRUE(p.find("key_drop1") != std::string::npos || p.find("key_drop2") != std::string::npos) << p;
}

// A brick created with 0 hits takes a blow without being removed and without scoring.
TEST_F(BrickTest, BrickWithoutHitsIsNeverDestroyed) {
  auto b = TBrick::create(g, {.shapeId = 1, .x = 100, .y = 60, .red = 0, .green = 0, .blue = 0, .hits = 0});
  b->hit();
  EXPECT_EQ(g.bricks.count(), 1u);
  EXPECT_EQ(g.playerRecord->score, 0);
}

// What a ball can ever break: at least one hit, a shape with an image, and
// a box within reach of the balls (centre between the walls, below the top
// bar, above y = 288, radius up to 32.5). Shape 2 is 20 x 20.
TEST(BrickReach, WhichBricksABallCanEverBreak) {
  // Both NaN and infinity are reported as "not a number".
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    int shapeId;
    float x, y;
    int hits;
    bool breakable;
    // For breakable cases this is "", which find always matches, so only the emptiness check tests
    // them.
    const char* why;   // part of the reason given when it is not
  } cases[] = {
      {2, 400, 100, 1, true, ""},
      {2, 400, 100, 0, false, "takes 0 hits"},
      {2, 400, 100, -2, false, "takes -2 hits"},
      {7, 400, 100, 1, false, "shape id 7 has no image"},
      {2, nan, 100, 1, false, "not a number"},
      {2, 400, inf, 1, false, "not a number"},
      {2, -9, 100, 1, true, ""},
      {2, -10, 100, 1, false, "(-10, 100) lies off the play field"},
      {2, 809, 100, 1, true, ""},
      {2, 810, 100, 1, false, "off the play field"},
      {2, 400, 11, 1, true, ""},
      {2, 400, 10, 1, false, "off the play field"},
      {2, 400, 330, 1, true, ""},
      {2, 400, 331, 1, false, "(400, 331) lies below the zone where balls meet bricks"},
      {4, 400, 340, 1, true, ""},   // 40 x 40: its top is at 320
  };
  // Worked limits from the table: y 330 on a 20-high brick puts its top at 320, within 288 + 32.5
  // = 320.5; y 331 puts it at 321, out of reach.
  for (const auto& c : cases) {
    BrickDef d{.shapeId = c.shapeId, .x = c.x, .y = c.y, .hits = c.hits};
    SCOPED_TRACE(std::to_string(c.shapeId) + " at (" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                 ") hits " + std::to_string(c.hits));
    // canBeBroken and whyUnbreakable must agree: an empty reason exactly when the brick is
    // breakable.
    EXPECT_EQ(canBeBroken(d), c.breakable);
    const std::string why = whyUnbreakable(d);
    EXPECT_EQ(why.empty(), c.breakable);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

// A brick drawn at its own opacity 0.7 keeps that opacity and its colour. Once the editor's
// selection is not empty, draw(0) fades it to 0.2, while draw(1) draws it at 1.0. The global alpha
// is 1.0 again afterwards.
TEST_F(BrickTest, SelectionFadesUnhighlightedBricks) {
  auto b = TBrick::create(g, {.shapeId = 2, .x = 100, .y = 50, .red = 1, .green = 2, .blue = 3, .alpha = 0.7f});
  h.m().clearScreen();
  b->draw(0);
  EXPECT_FLOAT_EQ(h.m().frameRecord().back().alpha, 0.7f);
  EXPECT_EQ(h.m().frameRecord().back().g, 2);
  auto sel = TBrick::create(g, {.shapeId = 2, .x = 200, .y = 50, .red = 0, .green = 0, .blue = 0});
  // Taken off the brick list, the second brick only makes the selection non-empty and is not drawn
  // as a field brick itself.
  g.bricks.remove(sel);
  g.editor->selectionlist.append(sel);
  b->draw(0);
  EXPECT_FLOAT_EQ(h.m().frameRecord().back().alpha, 0.2f);
  b->draw(1);
  EXPECT_FLOAT_EQ(h.m().frameRecord().back().alpha, 1.0f);
  EXPECT_FLOAT_EQ(h.m().getAlpha(), 1.0f);
  // The selection is emptied again before the fixture goes.
  g.editor->selectionlist.clear();
}

}  // namespace
