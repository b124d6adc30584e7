// Bricks: creation and ids, blows and scoring, the editor's deletion and the
// faded drawing while the editor has a selection.
#include <gtest/gtest.h>

#include "app/score_record.h"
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

TEST_F(BrickTest, CreateTakesNextBrickIdOrTheGivenOne) {
  g.nextBrickId = 41;
  auto b = TBrick::create(g, 2, 100, 50, 255, 0, 0, 1.0f, 1, 0, 0, 1);
  EXPECT_EQ(b->id, 41);
  EXPECT_EQ(g.nextBrickId, 42);
  EXPECT_EQ(b->width, 20);
  EXPECT_EQ(b->halfHeight, 10);
  EXPECT_EQ(b->x, 100);
  EXPECT_EQ(b->y, 50);
  EXPECT_EQ(b->red, 255);
  EXPECT_EQ(b->image, g.brickImages[1]);
  EXPECT_EQ(g.bricks.last(), b);
  EXPECT_EQ(TBrick::create(g, 6, 0, 0, 0, 0, 0, 1, 1, 0, 7, 0)->id, 7);
  EXPECT_EQ(g.nextBrickId, 43);
  EXPECT_EQ(TBrick::create(g, 6, 0, 0, 0, 0, 0, 1, 1, 0, -4, 0)->id, 0);
  EXPECT_EQ(g.brickShapes.count(), 6u);
}

TEST_F(BrickTest, ShapeIdsOutsideTheTable) {
  const int next = g.nextBrickId;
  try {
    TBrick::create(g, 0, 10, 10, 0, 0, 0, 1, 1, 0, 0, 1);
    FAIL() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message, "muh");
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_TRUE(h.hasLog("muh"));
  EXPECT_EQ(g.nextBrickId, next);
  EXPECT_TRUE(g.bricks.isEmpty());
  // Above 6: loads, with no image and no size, and draws nothing.
  auto odd = TBrick::create(g, 7, 10, 10, 0, 0, 0, 1, 1, 0, 0, 1);
  EXPECT_FALSE(odd->image);
  EXPECT_EQ(odd->width, 0);
  h.m().clearScreen();
  drawAllBricks(g);
  EXPECT_EQ(imagesInFrame(h.m()), 0);
}

TEST_F(BrickTest, EveryBlowScoresTenAndOnlyTheLastDestroys) {
  auto b = TBrick::create(g, 3, 100, 60, 10, 20, 30, 1.0f, 3, 10, 0, 1);
  auto capsule = b->powerUp;
  ASSERT_TRUE(capsule);
  h.m().clearSoundRecord();
  b->hit();
  b->hit();
  EXPECT_EQ(g.playerRecord->score, 20);
  EXPECT_EQ(b->hits, 1);
  EXPECT_EQ(capsule->falling, 0);
  EXPECT_TRUE(g.scorePopups.isEmpty());
  EXPECT_TRUE(g.debrisList.isEmpty());
  EXPECT_TRUE(h.m().soundRecord().empty());
  b->hit();
  EXPECT_EQ(g.playerRecord->score, 30);
  EXPECT_TRUE(g.bricks.isEmpty());
  EXPECT_EQ(g.scorePopups.count(), 1u);
  EXPECT_EQ(g.debrisList.count(), 17u);
  EXPECT_EQ(capsule->falling, 1);
  EXPECT_EQ(capsule->x, 100);
  EXPECT_EQ(capsule->y, 60);
  ASSERT_FALSE(h.m().soundRecord().empty());
  const std::string p = h.m().soundRecord()[0].path;
  EXPECT_TRUE(p.find("key_drop1") != std::string::npos || p.find("key_drop2") != std::string::npos) << p;
}

TEST_F(BrickTest, BrickWithoutHitsIsNeverDestroyed) {
  auto b = TBrick::create(g, 1, 100, 60, 0, 0, 0, 1.0f, 0, 0, 0, 1);
  b->hit();
  EXPECT_EQ(g.bricks.count(), 1u);
  EXPECT_EQ(g.playerRecord->score, 0);
}

TEST_F(BrickTest, EditorHitDeletesAndRenumbers) {
  g.stateManager->state = "edit";
  auto a = TBrick::create(g, 1, 10, 30, 0, 0, 0, 1, 1, 0, 5, 1);
  auto b = TBrick::create(g, 1, 30, 30, 0, 0, 0, 1, 1, 0, 9, 1);
  auto c = TBrick::create(g, 1, 50, 30, 0, 0, 0, 1, 1, 0, 2, 1);
  a->hit();
  ASSERT_EQ(g.bricks.count(), 2u);
  EXPECT_EQ(b->id, 1);
  EXPECT_EQ(c->id, 2);
  EXPECT_EQ(g.playerRecord->score, 0);
  // With a selection, the brick leaves the selection.
  g.bricks.remove(c);
  g.selectionlist.append(c);
  c->hit();
  EXPECT_TRUE(g.selectionlist.isEmpty());
  EXPECT_EQ(g.bricks.count(), 1u);
  g.stateManager->state = "started";
}

TEST_F(BrickTest, SelectionFadesUnhighlightedBricks) {
  auto b = TBrick::create(g, 2, 100, 50, 1, 2, 3, 0.7f, 1, 0, 0, 1);
  h.m().clearScreen();
  b->draw(0);
  EXPECT_FLOAT_EQ(h.m().frameRecord().back().alpha, 0.7f);
  EXPECT_EQ(h.m().frameRecord().back().g, 2);
  auto sel = TBrick::create(g, 2, 200, 50, 0, 0, 0, 1, 1, 0, 0, 1);
  g.bricks.remove(sel);
  g.selectionlist.append(sel);
  b->draw(0);
  EXPECT_FLOAT_EQ(h.m().frameRecord().back().alpha, 0.2f);
  b->draw(1);
  EXPECT_FLOAT_EQ(h.m().frameRecord().back().alpha, 1.0f);
  EXPECT_FLOAT_EQ(h.m().getAlpha(), 1.0f);
  g.selectionlist.clear();
}

}  // namespace
