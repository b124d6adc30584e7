// The paddle following the pointer: its band, the travel limit, the bottom
// rule and keeping it on screen.
#include <gtest/gtest.h>

#include "ui/pointer.h"
#include "game/paddle.h"
#include "harness.h"

namespace {

class PaddleTest : public ::testing::Test {
 protected:
  void SetUp() override { paddle = std::make_shared<TPaddle>(g); }
  void pointTo(float x, float y) {
    g.pointer->x = x;
    g.pointer->y = y;
  }
  harness::Harness h;
  Game& g = h.g();
  std::shared_ptr<TPaddle> paddle;
};

// A new paddle rests at the bottom centre under a pointer that stays
// there: no travel for the ball to take, drawn 144 pixels wide.
TEST_F(PaddleTest, NewPaddleRestsAtTheBottomCentre) {
  pointTo(400, 580);
  paddle->update();
  EXPECT_EQ(paddle->x, 400);
  EXPECT_EQ(paddle->y, 580);
  EXPECT_EQ(paddle->xtravel, 0);
  EXPECT_EQ(paddle->ytravel, 0);
  h.m().clearScreen();
  paddle->draw();
  float lo = 1e9f, hi = -1e9f;
  for (const auto& c : h.m().frameRecord()) {
    if (c.op != media::DrawOp::Image) continue;
    EXPECT_EQ(c.y, 580);
    lo = std::min(lo, c.x - c.image->width * c.scaleX / 2);
    hi = std::max(hi, c.x + c.image->width * c.scaleX / 2);
  }
  EXPECT_EQ(lo, 328);
  EXPECT_EQ(hi, 472);
}

TEST_F(PaddleTest, UpperLimitMovesThePointer) {
  pointTo(400, 100);
  paddle->update();
  EXPECT_EQ(g.pointer->y, 300);
  EXPECT_EQ(paddle->y, 540);          // at most 40 pixels a frame
  EXPECT_EQ(paddle->ytravel, -40);
  for (int i = 0; i < 6; ++i) paddle->update();
  EXPECT_EQ(paddle->y, 300);
}

TEST_F(PaddleTest, TravelIsLimitedAndCatchesUp) {
  paddle->y = 450;
  pointTo(400, 450);
  paddle->update();
  pointTo(500, 450);
  paddle->update();
  EXPECT_EQ(paddle->xtravel, 40);
  EXPECT_EQ(paddle->x, 440);
  EXPECT_EQ(g.pointer->x, 500);   // the pointer is not pulled back
  paddle->update();
  EXPECT_EQ(paddle->x, 480);
  paddle->update();
  EXPECT_EQ(paddle->x, 500);
  EXPECT_EQ(paddle->xtravel, 20);
  pointTo(300, 450);
  paddle->update();
  EXPECT_EQ(paddle->xtravel, -40);
  EXPECT_EQ(paddle->x, 460);
}

TEST_F(PaddleTest, BottomLimitReportsNoVerticalTravel) {
  paddle->y = 560;
  pointTo(400, 650);
  paddle->update();
  EXPECT_EQ(paddle->y, 580);
  EXPECT_EQ(paddle->ytravel, 0);
  EXPECT_EQ(g.pointer->y, 580);
}

TEST_F(PaddleTest, DrawKeepsThePaddleOnScreen) {
  paddle->x = -30;
  g.pointer->x = -30;
  paddle->draw();
  EXPECT_EQ(paddle->x, 0);
  EXPECT_EQ(g.pointer->x, 0);
  paddle->x = 830;
  paddle->draw();
  EXPECT_EQ(paddle->x, 800);
  EXPECT_EQ(g.pointer->x, 800);
}

TEST_F(PaddleTest, DrawsCapsAndStretchedMiddle) {
  h.m().clearScreen();
  paddle->x = 400;
  paddle->y = 500;
  paddle->draw();
  std::vector<media::DrawCmd> rec;
  for (const auto& c : h.m().frameRecord())
    if (c.op == media::DrawOp::Image) rec.push_back(c);
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_EQ(rec[0].x, 363);
  EXPECT_EQ(rec[1].x, 400);
  EXPECT_EQ(rec[1].scaleX, 4);
  EXPECT_EQ(rec[2].x, 437);
  EXPECT_EQ(rec[2].scaleX, 1);
  // A wider paddle is drawn wider, with its catching band following.
  paddle->setWidth(194);
  EXPECT_EQ(paddle->middleWidth, 54);
  EXPECT_EQ(paddle->leftOffset, 62);
  EXPECT_EQ(paddle->catchHalfWidth, 93);
}

// Every width the "Stretch!" and "Narrow!" capsules can reach is drawn exactly
// as wide as the ball bounces on it, the narrowest ones (where the two end
// caps no longer fit) included, and never with the caps crossed over.
TEST_F(PaddleTest, DrawnSpanFollowsTheWidth) {
  for (float w : {219.0f, 194.0f, 169.0f, 144.0f, 119.0f, 94.0f, 69.0f, 44.0f}) {
    paddle->setWidth(w);
    paddle->x = 400;
    paddle->y = 500;
    h.m().clearScreen();
    paddle->draw();
    float lo = 1e9f, hi = -1e9f, leftCap = 0, rightCap = 0;
    for (const auto& c : h.m().frameRecord()) {
      if (c.op != media::DrawOp::Image || !c.image) continue;
      const float half = c.image->width * c.scaleX / 2;
      lo = std::min(lo, c.x - half);
      hi = std::max(hi, c.x + half);
      if (c.image == g.paddleLeftImage) leftCap = c.x;
      if (c.image == g.paddleRightImage) rightCap = c.x;
    }
    EXPECT_NEAR(hi - lo, w, 0.01f) << "width " << w;
    EXPECT_NEAR((hi + lo) / 2, 400, 0.01f) << "width " << w;
    EXPECT_LT(leftCap, rightCap) << "width " << w;
    EXPECT_GT(paddle->catchHalfWidth, 0) << "width " << w;
  }
}

}  // namespace
