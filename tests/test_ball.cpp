// Ball motion: resting, gravity and sub-steps, walls and floor, the paddle's
// response, brick strikes, and the grid agreeing with the plain brick scan.
#include <gtest/gtest.h>

#include <random>

#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "harness.h"

namespace {

using harness::imagesInFrame;

class BallTest : public ::testing::Test {
 protected:
  void SetUp() override { harness::emptyPlayField(g); }
  std::shared_ptr<TBall> ball(float x, float y, float xvel = 0, float yvel = 0, float speed = 10) {
    auto b = TBall::create(g, 10, 0, 0);
    b->x = x;
    b->y = y;
    b->xvel = xvel;
    b->yvel = yvel;
    b->ballspeed = speed;
    return b;
  }
  harness::Harness h;
  Game& g = h.g();
};

TEST_F(BallTest, NewBallRestsAboveStillPaddle) {
  auto b = TBall::create(g, 10, 400, 558);
  for (int i = 0; i < 60; ++i) updateAllBalls(g);
  EXPECT_EQ(b->x, 400);
  EXPECT_EQ(b->y, 558);
  EXPECT_EQ(b->yvel, 0);
  EXPECT_EQ(g.balls.count(), 1u);
}

TEST_F(BallTest, RisingPaddleStrikesBallUpward) {
  auto b = TBall::create(g, 10, 400, 558);
  b->ballspeed = 1;
  g.paddle->y = 575;       // raised 5 pixels this frame, now touching the ball
  g.paddle->ytravel = -5;
  g.paddle->xtravel = 8;
  updateAllBalls(g);
  EXPECT_FLOAT_EQ(b->yvel, -0.25f);
  EXPECT_FLOAT_EQ(b->y, 575 - 11.5f - 10 - 0.25f);
  EXPECT_FLOAT_EQ(b->xvel, 0.4f);
  // With the full ten sub-steps gravity slows it on the remaining nine.
  auto c = TBall::create(g, 10, 200, 558);
  g.paddle->x = 200;
  updateAllBalls(g);
  EXPECT_NEAR(c->yvel, -0.25f + 9 * 0.0015f, 1e-6);
}

TEST_F(BallTest, StillPaddleReturnsHalfTheSpeed) {
  auto b = ball(400, 558, 0.2f, 0.8f, 1);
  updateAllBalls(g);
  EXPECT_FLOAT_EQ(b->yvel, -0.40075f);
  EXPECT_FLOAT_EQ(b->y, 580 - 11.5f - 10);   // lowest point on the top edge
  EXPECT_FLOAT_EQ(b->xvel, 0.2f - 0.0015f);  // friction of a still paddle
}

TEST_F(BallTest, SinkingPaddleCarriesBallDown) {
  auto b = ball(400, 558, 0, 0.5f, 1);
  g.paddle->ytravel = 4;
  updateAllBalls(g);
  EXPECT_FLOAT_EQ(b->yvel, 0.2f);
  EXPECT_FLOAT_EQ(b->y, 559.0015f);   // top edge minus radius plus the old yvel (0.5015)
}

TEST_F(BallTest, BallOffThePaddleIsNotStruck) {
  // The centre must be over the paddle, not just the edge.
  auto b = ball(400 + 72, 558, 0, 0.8f, 1);
  updateAllBalls(g);
  EXPECT_GT(b->yvel, 0);
}

TEST_F(BallTest, SubStepsTakeTheIntegerPartOfBallspeed) {
  struct Case { float speed; float moved; } cases[] = {{9.9f, 4.5f}, {1.0f, 0.5f}, {0.9f, 0}, {0, 0}, {-3, 0}};
  for (const auto& c : cases) {
    g.balls.clear();
    auto b = ball(400, 200, 0.5f, 0, c.speed);
    updateAllBalls(g);
    EXPECT_FLOAT_EQ(b->x - 400, c.moved) << "ballspeed " << c.speed;
  }
}

TEST_F(BallTest, TimeScaleSlowsMotionAndGravityNotSubSteps) {
  g.timeScale = 0.5f;
  auto b = ball(400, 200, 0.5f, -0.5f);
  updateAllBalls(g);
  EXPECT_FLOAT_EQ(b->x, 402.5f);
  EXPECT_NEAR(b->yvel, -0.5f + 10 * 0.00075f, 1e-6);
  g.timeScale = 1;
}

TEST_F(BallTest, SpeedIsClamped) {
  auto b = ball(400, 200, 3, -7, 1);
  updateAllBalls(g);
  EXPECT_FLOAT_EQ(b->xvel, 0.5f);
  EXPECT_FLOAT_EQ(b->yvel, -1.0f);
}

TEST_F(BallTest, FloorTakesTheBall) {
  struct Case { float y; bool lost; } cases[] = {{600, true}, {599.5f, false}};
  for (const auto& c : cases) {
    g.balls.clear();
    h.m().clearScreen();
    ball(100, c.y, 0, 0, 1);
    updateAllBalls(g);
    EXPECT_EQ(g.balls.isEmpty(), c.lost) << c.y;
    // A ball that falls out is still drawn in that pass.
    EXPECT_EQ(imagesInFrame(h.m()), 1);
  }
}

TEST_F(BallTest, EdgesBounceWithAKlongAtRateZeroOrOne) {
  struct Case { float x, y, xvel, yvel; } cases[] = {
      {789.8f, 200, 0.5f, -0.1f}, {10.2f, 200, -0.5f, -0.1f}, {400, 30.05f, 0.1f, -0.1f}};
  for (const auto& c : cases) {
    g.balls.clear();
    h.m().clearSoundRecord();
    auto b = ball(c.x, c.y, c.xvel, c.yvel);
    updateAllBalls(g);
    if (c.x > 400) {
      EXPECT_EQ(b->x, 790);
      EXPECT_LT(b->xvel, 0);
    } else if (c.x < 400) {
      EXPECT_EQ(b->x, 10);
      EXPECT_GT(b->xvel, 0);
    } else {
      EXPECT_GT(b->yvel, 0);
      EXPECT_LT(b->y, 30);   // the top bounce does not correct the position
    }
    const auto& rec = h.m().soundRecord();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_NE(rec[0].path.find("klong"), std::string::npos);
    EXPECT_TRUE(rec[1].rate == 0.0f || rec[1].rate == 1.0f);
  }
}

// Brick strikes, with the ball held still (timeScale 0) where the test puts it.
class BrickStrikeTest : public BallTest {
 protected:
  void SetUp() override {
    BallTest::SetUp();
    g.timeScale = 0;
    // 40 x 40 brick: box 180..220 x 130..170.
    brick = TBrick::create(g, {.shapeId = 4, .x = 200, .y = 150, .green = 0, .blue = 0, .hits = 3});
  }
  void TearDown() override { g.timeScale = 1; }
  std::shared_ptr<TBrick> brick;
};

TEST_F(BrickStrikeTest, SideOrTopByPenetration) {
  struct Case {
    float x, y, xvel, yvel;
    bool xFlips, yFlips;
  } cases[] = {
      {176, 127, 0.3f, 0.3f, true, false},    // down-right: dv 7 > dh 6: side hit
      {176, 126, 0.3f, 0.3f, false, true},    // dv 6 = dh 6: a tie counts as top
      {177, 126, 0.3f, 0.3f, false, true},    // dv 6 < dh 7
      {224, 173, -0.3f, -0.3f, true, false},  // up-left: dv 7 > dh 6
      {200, 176, 0, -0.3f, false, true},      // straight up into the bottom
  };
  for (const auto& c : cases) {
    g.balls.clear();
    auto b = ball(c.x, c.y, c.xvel, c.yvel);
    const int hitsBefore = brick->hits;
    updateAllBalls(g);
    EXPECT_EQ(b->xvel, c.xFlips ? -c.xvel : c.xvel) << c.x << "," << c.y;
    EXPECT_EQ(b->yvel, c.yFlips ? -c.yvel : c.yvel) << c.x << "," << c.y;
    EXPECT_EQ(brick->hits, hitsBefore - 1);
    brick->hits = 3;
  }
}

TEST_F(BrickStrikeTest, RestingBallInsideBrickNeitherBouncesNorBreaks) {
  auto b = ball(200, 150, 0.3f, 0);
  const int score = g.playerRecord->score;
  updateAllBalls(g);
  EXPECT_EQ(b->yvel, 0);
  EXPECT_EQ(b->xvel, 0.3f);
  EXPECT_EQ(brick->hits, 3);
  EXPECT_EQ(g.playerRecord->score, score);
}

TEST_F(BrickStrikeTest, BoxOverlapWithoutPixelsIsNoHit) {
  // The ball's box overlaps the corner but the round ball does not.
  auto b = ball(172, 122, 0.3f, 0.3f);
  updateAllBalls(g);
  EXPECT_EQ(brick->hits, 3);
  EXPECT_GT(b->yvel, 0);
}

TEST_F(BrickStrikeTest, OneBrickPerBallPerFrameFirstInListOrder) {
  // A second brick right below the first; a ball overlapping both strikes
  // only the one earlier in the list, once in the frame.
  auto second = TBrick::create(g, {.shapeId = 4, .x = 200, .y = 190, .red = 0, .blue = 0, .hits = 3});
  g.bricks.remove(brick);
  g.bricks.append(brick);   // now `second` comes first
  auto b = ball(200, 170, 0, -0.3f);
  updateAllBalls(g);
  EXPECT_EQ(second->hits, 2);
  EXPECT_EQ(brick->hits, 3);
  EXPECT_EQ(b->yvel, 0.3f);
}

TEST_F(BrickStrikeTest, UnknownShapeIsStruckByItsBoxWithoutCrashing) {
  auto odd = TBrick::create(g, {.shapeId = 9, .x = 400, .y = 150, .red = 0, .green = 0});
  EXPECT_FALSE(odd->image);
  ball(400, 150, 0, -0.3f);
  updateAllBalls(g);
  EXPECT_FALSE(g.bricks.contains(odd.get()));
}

TEST_F(BallTest, SpawnBallsCopiesTheFirstBall) {
  auto first = ball(300, 400, 0, 0, 7);
  first->radius = 12.5f;
  ball(100, 100);
  ball(200, 200);
  spawnBalls(g, 3);
  ASSERT_EQ(g.balls.count(), 6u);
  auto all = g.balls.toVector();
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(all[i]->x, 300);
    EXPECT_EQ(all[i]->y, 400);
    EXPECT_EQ(all[i]->radius, 12.5f);
    EXPECT_EQ(all[i]->ballspeed, 7);
    EXPECT_GE(all[i]->yvel, -1.0f);
    EXPECT_LE(all[i]->yvel, -0.5f);
    EXPECT_LE(std::abs(all[i]->xvel), 0.3f);
  }
  g.balls.clear();
  spawnBalls(g, 3);
  EXPECT_TRUE(g.balls.isEmpty());
}

TEST_F(BallTest, MultiplyBallsInsertsRestingCopiesAtTheFront) {
  auto a = ball(100, 150, 0.4f, -0.6f, 3);
  a->bounceLoss = 0.9f;
  auto b = ball(500, 250, 0.1f, 0.2f, 0);
  multiplyBalls(g, 2);
  auto all = g.balls.toVector();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2], a);
  EXPECT_EQ(all[3], b);
  // [copy of b, copy of a, a, b]
  EXPECT_EQ(all[1]->x, 100);
  EXPECT_EQ(all[1]->ballspeed, 3);
  EXPECT_EQ(all[1]->xvel, 0);
  EXPECT_EQ(all[1]->yvel, 0);
  EXPECT_EQ(all[1]->bounceLoss, 0.5f);
  EXPECT_EQ(all[0]->x, 500);
  EXPECT_EQ(all[0]->ballspeed, 10);   // a ballspeed of 0 is not copied
  multiplyBalls(g, 3);
  EXPECT_EQ(g.balls.count(), 12u);
}

// Two identical games, one with the grid and one with the plain scan, must
// play out identically on a crowded random field, also while the field is
// changed between frames the way the editor and the level loader change it:
// bricks moved (without any change to the list), the list reversed, bricks
// taken out, new ones appended or put in front, blows changed.
TEST(BallGrid, AgreesWithPlainScan) {
  harness::Harness a, b;
  auto setUp = [](harness::Harness& h) {
    Game& g = h.g();
    g.stateManager->state = "started";
    g.bricks.clear();
    g.poweruplist.clear();
    g.balls.clear();
    g.paddle = std::make_shared<TPaddle>(g);
    h.m().seedRnd(99);
    for (int i = 0; i < 300; ++i)
      TBrick::create(g, {.shapeId = h.m().randInt(1, 7), .x = static_cast<float>(h.m().randInt(0, 800)), .y = static_cast<float>(h.m().randInt(20, 300)), .red = 200, .green = 100, .blue = 50, .hits = h.m().randInt(1, 4)});
    for (int i = 0; i < 200; ++i) {
      auto ball = TBall::create(g, h.m().randInt(3, 20), h.m().randInt(40, 760), h.m().randInt(40, 560));
      ball->xvel = h.m().randFloat(-0.5f, 0.5f);
      ball->yvel = h.m().randFloat(-1, 1);
    }
  };
  setUp(a);
  setUp(b);
  // The same edit on both fields, from one stream of numbers.
  std::mt19937 rng(7);
  auto edit = [&](int frame) {
    const unsigned seed = static_cast<unsigned>(rng());
    for (harness::Harness* h : {&a, &b}) {
      Game& g = h->g();
      std::mt19937 r(seed);
      auto pick = [&](size_t n) { return static_cast<size_t>(r() % n); };
      auto all = g.bricks.toVector();
      if (all.empty()) return;
      switch (frame / 10 % 5) {
        case 0:   // moved, as the editor drags them: fractional positions too
          for (int i = 0; i < 20; ++i) {
            auto& k = all[pick(all.size())];
            k->x = static_cast<float>(r() % 8000) / 10.0f;
            k->y = 20 + static_cast<float>(r() % 2700) / 10.0f;
          }
          break;
        case 1: g.bricks.reverse(); break;
        case 2:
          for (int i = 0; i < 5; ++i) g.bricks.remove(all[pick(all.size())]);
          break;
        case 3: {
          for (int i = 0; i < 5; ++i)
            TBrick::create(g, {.shapeId = 1 + static_cast<int>(pick(6)), .x = static_cast<float>(static_cast<int>(pick(800))), .y = static_cast<float>(20 + static_cast<int>(pick(270))), .red = 1, .green = 2, .blue = 3, .hits = 1 + static_cast<int>(pick(3))});
          auto front = g.bricks.last();
          g.bricks.remove(front);
          g.bricks.insertFront(front);
          break;
        }
        default:
          for (int i = 0; i < 20; ++i) all[pick(all.size())]->hits = static_cast<int>(pick(4));
          break;
      }
    }
  };
  for (int frame = 0; frame < 300; ++frame) {
    if (frame % 10 == 5) edit(frame);
    updateAllBalls(a.g());
    updateAllBallsPlainScan(b.g());
    a.m().clearScreen();
    b.m().clearScreen();
  }
  auto ba = a.g().balls.toVector(), bb = b.g().balls.toVector();
  ASSERT_EQ(ba.size(), bb.size());
  for (size_t i = 0; i < ba.size(); ++i) {
    EXPECT_EQ(ba[i]->x, bb[i]->x);
    EXPECT_EQ(ba[i]->y, bb[i]->y);
    EXPECT_EQ(ba[i]->xvel, bb[i]->xvel);
    EXPECT_EQ(ba[i]->yvel, bb[i]->yvel);
  }
  auto ka = a.g().bricks.toVector(), kb = b.g().bricks.toVector();
  ASSERT_EQ(ka.size(), kb.size());
  EXPECT_LT(ka.size(), 300u);   // the field was really played on
  for (size_t i = 0; i < ka.size(); ++i) {
    EXPECT_EQ(ka[i]->id, kb[i]->id);
    EXPECT_EQ(ka[i]->hits, kb[i]->hits);
  }
  EXPECT_EQ(a.g().playerRecord->score, b.g().playerRecord->score);
}

}  // namespace
