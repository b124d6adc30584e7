// Capsules: the kinds, falling, catching and every effect with its limits.
#include <gtest/gtest.h>

#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "game/powerup.h"
#include "harness.h"

namespace {

using harness::imagesInFrame;

class PowerUpTest : public ::testing::Test {
 protected:
  void SetUp() override { harness::emptyPlayField(g); }
  harness::Harness h;
  Game& g = h.g();
};

TEST_F(PowerUpTest, ThirteenKindsLoadedOnce) {
  // Loading twice still leaves 13 kinds, so the second call adds no duplicates; ids run 1 to 13 in
  // load order.
  loadPowerUpKinds(g);
  loadPowerUpKinds(g);
  ASSERT_EQ(g.powerUpKinds.count(), 13u);
  auto kinds = g.powerUpKinds.toVector();
  EXPECT_EQ(kinds[0]->name, "Faster ball");
  EXPECT_EQ(kinds[12]->name, "Enlarge!");
  EXPECT_EQ(kinds[10]->red, 255);
  EXPECT_EQ(kinds[10]->green, 0);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(kinds[i]->id, i + 1);
    EXPECT_TRUE(kinds[i]->image) << kinds[i]->name;
    EXPECT_TRUE(kinds[i]->tileImage);
  }
}

TEST_F(PowerUpTest, FallAcceleratesFromItsStartingSpeed) {
  for (float start : {0.0f, 1.0f}) {
    // The last argument 0 makes a capsule that is not yet falling.
    auto p = TPowerUp::create(g, 4, 100, 0, 0);
    p->fallSpeed = start;
    p->fall();
    EXPECT_EQ(p->y, 0);   // hidden capsules stay put
    // release starts the fall. The first move is 0.8 times the starting speed and each later move
    // is 0.04 longer: from 1 that gives 0.8, 0.84, 0.88, and from 0 it gives 0, 0.04, 0.08.
    p->release(100, 100);
    std::vector<float> steps;
    for (int i = 0; i < 3; ++i) {
      float before = p->y;
      p->fall();
      steps.push_back(p->y - before);
    }
    EXPECT_NEAR(steps[0], 0.8f * start, 1e-4);
    EXPECT_NEAR(steps[1], 0.8f * start + 0.04f, 1e-4);
    EXPECT_NEAR(steps[2], 0.8f * start + 0.08f, 1e-4);
  }
}

TEST_F(PowerUpTest, CaughtWithinTwentyFivePixelsOfTheTopEdge) {
  g.balls.clear();
  TBall::create(g, 10, 400, 300);
  // 580 - 11.5 = 568.5 is the edge the test measures from; a capsule 25 pixels above it is caught,
  // one 30 above is not.
  const float top = 580 - 11.5f;
  auto far = TPowerUp::create(g, 4, 400, 0, 1);
  far->y = top - 30;
  far->check();
  EXPECT_TRUE(g.poweruplist.contains(far.get()));
  EXPECT_EQ(g.balls.count(), 1u);
  auto near = TPowerUp::create(g, 4, 400, 0, 1);
  near->y = top - 25;
  h.m().clearSoundRecord();
  near->check();
  EXPECT_FALSE(g.poweruplist.contains(near.get()));
  // Kind 4 turns the single ball into four.
  EXPECT_EQ(g.balls.count(), 4u);
  ASSERT_FALSE(h.m().soundRecord().empty());
  EXPECT_NE(h.m().soundRecord()[0].path.find("powerup"), std::string::npos);
  // Below the screen a capsule is dropped.
  far->y = 641;
  far->x = 100;
  far->check();
  EXPECT_TRUE(g.poweruplist.isEmpty());
}

TEST_F(PowerUpTest, PaddleWidthLimits) {
  // Each limit is tested before the change, so one step can pass it. Kind 10 adds 25, taking 190
  // to 215 but leaving 200 alone; kind 11 takes 25 away, so 61 becomes 36 while 60 stays.
  struct Case { int kind; float from, to; } cases[] = {
      {10, 190, 215}, {10, 200, 200}, {11, 144, 119}, {11, 60, 60}, {11, 61, 36}};
  for (const auto& c : cases) {
    g.paddle->setWidth(c.from);
    applyPowerUp(g, c.kind);
    EXPECT_EQ(g.paddle->width, c.to) << c.kind << " from " << c.from;
  }
}

TEST_F(PowerUpTest, BallRadiusLimits) {
  auto b = TBall::create(g, 30, 0, 0);
  // Kind 13 adds 2.5 to the radius, 30 to 32.5, and a second one is refused at 32.5; kind 12 takes
  // 2.5 away per capsule and stops at 2.5.
  applyPowerUp(g, 13);
  EXPECT_EQ(b->radius, 32.5f);
  applyPowerUp(g, 13);
  EXPECT_EQ(b->radius, 32.5f);
  b->radius = 10;
  for (float expected : {7.5f, 5.0f, 2.5f, 2.5f}) {
    applyPowerUp(g, 12);
    EXPECT_EQ(b->radius, expected);
  }
}

TEST_F(PowerUpTest, FasterAndSlowerStopAtTheFirstBallOutOfRange) {
  float speeds[] = {4.95f, 10, 3};
  // Balls are visited in list order and the walk stops at the first one out of range: 4.95 gains
  // 0.1, 10 stops it, so 3 is never reached.
  for (float s : speeds) TBall::create(g, 10, 0, 0)->ballspeed = s;
  applyPowerUp(g, 1);
  auto v = g.balls.toVector();
  EXPECT_FLOAT_EQ(v[0]->ballspeed, 5.05f);
  EXPECT_EQ(v[1]->ballspeed, 10);
  EXPECT_EQ(v[2]->ballspeed, 3);
  // Slower stops at the floor: 1.05 lands on it, not below it, and a ball
  // already there stops the walk.
  v[0]->ballspeed = 1.05f;
  v[1]->ballspeed = TBall::minSpeed;
  applyPowerUp(g, 2);
  EXPECT_EQ(v[0]->ballspeed, TBall::minSpeed);
  EXPECT_EQ(v[1]->ballspeed, TBall::minSpeed);
  EXPECT_EQ(v[2]->ballspeed, 3);
}

TEST_F(PowerUpTest, MultiballAndMagnet) {
  TBall::create(g, 10, 400, 200);
  applyPowerUp(g, 4);
  EXPECT_EQ(g.balls.count(), 4u);
  // Kind 8 takes four balls to eight.
  applyPowerUp(g, 8);
  EXPECT_EQ(g.balls.count(), 8u);
  EXPECT_EQ(g.balls.first()->yvel, 0);   // copies rest at the front
  // Kind 3 switches the magnet on and a second one switches it off.
  applyPowerUp(g, 3);
  EXPECT_EQ(g.paddle->magnet, 1);
  applyPowerUp(g, 3);
  EXPECT_EQ(g.paddle->magnet, 0);
}

// Only a falling capsule can be caught: one still inside a brick laid in the
// paddle's band, or one the editor left lying free (play never shows it),
// stays where it is however the paddle passes, and is never taken away.
TEST_F(PowerUpTest, ACapsuleIsCaughtOnlyOnceItsBrickHasBeenBroken) {
  // One capsule sits in a brick in the paddle's band, one lies loose and not falling, and one sits
  // in a brick at y 700, below the screen.
  auto b = TBrick::create(g, {.shapeId = 2, .x = 400, .y = 560, .red = 0, .green = 0, .blue = 0, .powerUpKind = 10});
  auto capsule = b->powerUp;
  auto loose = TPowerUp::create(g, 4, 400, 570, 0);
  auto deep = TBrick::create(g, {.shapeId = 2, .x = 400, .y = 700, .powerUpKind = 13});
  TBall::create(g, 10, 400, 200);
  // Sweeping the paddle over three x positions must catch none of the three.
  for (float x : {400.0f, 350.0f, 450.0f}) {
    g.paddle->x = x;
    updateAllPowerUps(g);
  }
  EXPECT_EQ(g.poweruplist.count(), 3u);
  EXPECT_EQ(g.paddle->width, 144);
  EXPECT_EQ(g.balls.count(), 1u);
  EXPECT_EQ(g.balls.first()->radius, 10);
  b->hit();   // the brick's last blow lets its capsule fall
  ASSERT_EQ(capsule->falling, 1);
  updateAllPowerUps(g);
  EXPECT_FALSE(g.poweruplist.contains(capsule.get()));
  // 144 + 25 = 169: the kind 10 effect applied once.
  EXPECT_EQ(g.paddle->width, 169);
  EXPECT_TRUE(g.poweruplist.contains(loose.get()));
  EXPECT_TRUE(g.poweruplist.contains(deep->powerUp.get()));
}

TEST_F(PowerUpTest, UnknownKindDrawsNothingAndDoesNothing) {
  TBall::create(g, 10, 400, 200);
  // Kind 20 is outside 1 to 13, so the capsule gets no kind.
  auto p = TPowerUp::create(g, 20, 400, 560, 1);
  EXPECT_FALSE(p->kind);
  h.m().clearScreen();
  p->draw(0);
  p->draw(1);
  EXPECT_EQ(imagesInFrame(h.m()), 0);
  p->check();   // in the band: taken away, with no effect
  EXPECT_TRUE(g.poweruplist.isEmpty());
  EXPECT_EQ(g.balls.count(), 1u);
  EXPECT_EQ(g.paddle->width, 144);
  // Ids 0 and 14, just outside the range, are ignored too.
  applyPowerUp(g, 0);
  applyPowerUp(g, 14);
  EXPECT_EQ(g.balls.count(), 1u);
}

TEST_F(PowerUpTest, DrawInPlayAndInTheEditor) {
  // A capsule that is not falling is not drawn in play (draw(0)) but is drawn in the editor
  // (draw(1)), here highlighted.
  auto hidden = TPowerUp::create(g, 11, 100, 100, 0);
  h.m().clearScreen();
  hidden->draw(0);
  EXPECT_EQ(imagesInFrame(h.m()), 0);
  hidden->highlighted = 1;
  hidden->draw(1);
  std::vector<media::DrawCmd> rec;
  for (const auto& c : h.m().frameRecord())
    if (c.op == media::DrawOp::Image) rec.push_back(c);
  // Three images: the first is tinted with kind 11's red 255 and drawn at half scale, the second
  // is the icon.
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0].r, 255);
  EXPECT_EQ(rec[0].scaleX, 0.5f);
  EXPECT_EQ(rec[1].g, 255);   // icon in white
  // Drawing must leave rotation and scale as they were.
  EXPECT_EQ(h.m().getRotation(), 0);
  float sx, sy;
  h.m().getScale(sx, sy);
  EXPECT_EQ(sx, 1);
}

}  // namespace
