// The flow of a game: start, countdown, play, lost lives, level complete,
// game over, the play clock and slow motion.
#include <cmath>

#include "app/game_flow.h"
#include "ui/hud.h"
#include "ui/widgets.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "game/powerup.h"
#include "harness.h"
#include "menu/main_menu.h"

using harness::Harness;
using namespace media;

namespace {
// A started game, its countdown over.
void playing(Harness& h) {
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started"));
}
}  // namespace

TEST(Flow, NewGameStartsFromAFreshRecord) {
  Harness h;
  Game& g = h.g();
  g.playerRecord->score = 55;
  g.playerRecord->time = 12;
  g.playerRecord->lives = 2;
  startGame(g);
  EXPECT_EQ(g.playerRecord->lives, 10);
  EXPECT_EQ(g.playerRecord->score, 0);
  EXPECT_EQ(g.playerRecord->time, 0);
  EXPECT_EQ(g.playerRecord->name, "Halvor Bremt");
  ASSERT_EQ(g.paddles.count(), 1u);
  EXPECT_EQ(g.paddles.first(), g.paddle);
  ASSERT_EQ(g.balls.count(), 1u);
  EXPECT_FLOAT_EQ(g.balls.first()->x, 400);
  EXPECT_FLOAT_EQ(g.balls.first()->y, 558);
  EXPECT_FLOAT_EQ(g.balls.first()->yvel, 0);
  EXPECT_EQ(g.bricks.count(), 3u);
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.pointer->hidden, 1);
  EXPECT_EQ(g.pointer->frozen, 1);
  EXPECT_FLOAT_EQ(g.pointer->x, 400);
  EXPECT_FLOAT_EQ(g.pointer->y, 585);
}

// Without a level to play, Time Attack stays on the menu and says why; the
// game goes on.
TEST(Flow, AMissingLevelKeepsTheMenuAndSaysWhy) {
  Harness h(harness::Options{true, false, false});
  enterMenu(h.g());
  const std::string before = h.state();
  startGame(h.g());
  EXPECT_EQ(h.state(), before);
  EXPECT_TRUE(h.g().notificationWindow->visible);
  EXPECT_EQ(h.g().notificationWindow->text, "default.lvl\nline 0: could not open file");
  EXPECT_TRUE(h.hasLog("could not load level default.lvl: line 0: could not open file"));
  h.step(3);
  EXPECT_TRUE(h.g().stateManager->running);
}

TEST(Flow, CountdownShowsThreeTwoOneAndStartsPlayFourSecondsIn) {
  Harness h;
  Game& g = h.g();
  startGame(g);
  h.m().clearSoundRecord();
  uint32_t start = h.m().millisecs();
  std::vector<std::string> shown;  // the big digit of every frame ("" for none)
  while (h.state() == "countdown" && shown.size() < 400) {
    h.moveMouse(40, -30);  // ignored: the pointer is held for the serve
    h.step();
    std::string digit;
    for (const auto& c : h.lastFrame())
      if (c.op == DrawOp::Text && c.fontSize == 100) digit = c.text;
    shown.push_back(digit);
    if (h.state() == "countdown") {
      // Put at (400, 585); the paddle's bottom limit holds it at 580.
      EXPECT_FLOAT_EQ(g.pointer->x, 400);
      EXPECT_FLOAT_EQ(g.pointer->y, 580);
    }
  }
  ASSERT_EQ(h.state(), "started");
  uint32_t took = h.m().millisecs() - start;
  EXPECT_GE(took, 4000u);
  EXPECT_LE(took, 4100u);
  EXPECT_EQ(h.countLog("MARK"), 4);
  EXPECT_EQ(g.pointer->frozen, 0);

  // Nothing for about a second, then each digit for about a second.
  auto firstOf = [&](const std::string& d) {
    return std::find(shown.begin(), shown.end(), d) - shown.begin();
  };
  EXPECT_NEAR(firstOf("3"), 61, 4);
  EXPECT_NEAR(firstOf("2"), 122, 4);
  EXPECT_NEAR(firstOf("1"), 183, 4);

  std::vector<std::string> played;
  for (const auto& e : h.m().soundRecord())
    if (e.kind == Media::SoundEvent::Play) played.push_back(e.path);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_NE(played[0].find("announcer\\3.wav"), std::string::npos);
  EXPECT_NE(played[1].find("announcer\\2.wav"), std::string::npos);
  EXPECT_NE(played[2].find("announcer\\1.wav"), std::string::npos);
}

TEST(Flow, DigitOneStandsTwentyPixelsFurtherRight) {
  Harness h;
  startGame(h.g());
  float xOf3 = -1, xOf1 = -1;
  while (h.state() == "countdown") {
    h.step();
    for (const auto& c : h.lastFrame()) {
      if (c.op == DrawOp::Text && c.text == "3") xOf3 = c.x;
      if (c.op == DrawOp::Text && c.text == "1") xOf1 = c.x;
    }
  }
  EXPECT_FLOAT_EQ(xOf3, 350);
  EXPECT_FLOAT_EQ(xOf1, 370);
  EXPECT_FLOAT_EQ(h.g().countdown->x, 350);  // ready for the next serve
}

TEST(Flow, LostBallCostsALifeAndServesAgain) {
  Harness h;
  playing(h);
  Game& g = h.g();
  g.bricks.first()->hit();  // one brick of three goes
  h.step(3);
  size_t bricksLeft = g.bricks.count();
  int score = g.playerRecord->score;
  float time = g.playerRecord->time;
  g.balls.clear();
  h.step();
  EXPECT_EQ(g.playerRecord->lives, 9);
  EXPECT_EQ(h.state(), "countdown");
  ASSERT_EQ(g.balls.count(), 1u);
  EXPECT_FLOAT_EQ(g.balls.first()->y, 558);
  EXPECT_EQ(g.bricks.count(), bricksLeft);
  EXPECT_EQ(g.playerRecord->score, score);
  EXPECT_GE(g.playerRecord->time, time);
  EXPECT_EQ(g.pointer->frozen, 1);
  ASSERT_TRUE(h.stepUntil("started"));
}

TEST(Flow, TenthLostBallEndsTheGameAndSpaceLeadsToTheMenu) {
  Harness h;
  enterMenu(h.g());
  playing(h);
  Game& g = h.g();
  for (int lost = 1; lost <= 10; ++lost) {
    g.balls.clear();
    h.step();
    EXPECT_EQ(g.playerRecord->lives, 10 - lost);
    if (lost < 10) {
      ASSERT_TRUE(h.stepUntil("started"));
    }
  }
  EXPECT_EQ(h.state(), "gameover");
  EXPECT_TRUE(g.balls.isEmpty());  // no ball served
  h.step();
  EXPECT_TRUE(h.hasText("Press SPACE for menu"));
  EXPECT_FALSE(h.hasText("Lives: 0"));  // no HUD on this screen
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "menu");
  EXPECT_EQ(g.pointer->hidden, 0);  // the menu needs a visible pointer
  h.step(2);
  EXPECT_TRUE(h.hasText("Time Attack"));
}

TEST(Flow, ClearingTheLevelShowsTheCompletedScreenAndSpacePlaysAgain) {
  Harness h;
  playing(h);
  Game& g = h.g();
  g.playerRecord->score = 120;
  h.tap(KEY_X);
  h.step();
  h.step();
  EXPECT_EQ(h.state(), "completed");
  h.step();
  const DrawCmd* title = h.findText("Level complete!");
  const DrawCmd* prompt = h.findText("Press SPACE to play again, or ESC to quit");
  ASSERT_TRUE(title && prompt);
  EXPECT_EQ(title->r + title->g + title->b, 3 * 255);  // readable on the black screen
  EXPECT_GT(prompt->r, 100);
  EXPECT_FLOAT_EQ(title->x, 150);
  EXPECT_FLOAT_EQ(prompt->y, 300);
  EXPECT_TRUE(h.hasText("Score: 120"));
  EXPECT_EQ(h.imagesDrawn("ball.png"), 0);

  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.playerRecord->score, 0);
  EXPECT_EQ(g.playerRecord->lives, 10);
  EXPECT_EQ(g.bricks.count(), 3u);
}

TEST(Flow, LastBrickAndLastBallInOneFrameStillComplete) {
  Harness h;
  playing(h);
  Game& g = h.g();
  g.bricks.clear();
  g.balls.clear();
  h.step();
  EXPECT_EQ(g.playerRecord->lives, 9);
  EXPECT_EQ(h.state(), "completed");
  h.step();
  EXPECT_TRUE(h.hasText("Level complete!"));
}

TEST(Flow, EmptyLevelCompletesOnTheFirstFrameOfPlay) {
  Harness h;
  h.writeFile("default.lvl", "");
  playing(h);
  h.step();
  EXPECT_EQ(h.state(), "completed");
}

TEST(Flow, StrikingTheBallBreaksABrickAndScores) {
  Harness h;
  // One brick straight above the resting ball.
  h.writeFile("default.lvl", "4,400.000000,200.000000,255,0,0,1.00000000,1,0,1,0\r\n");
  playing(h);
  Game& g = h.g();
  h.step(5);
  h.moveMouse(0, -60);  // the paddle rises into the ball
  for (int i = 0; i < 600 && !g.bricks.isEmpty(); ++i) h.step();
  EXPECT_TRUE(g.bricks.isEmpty());
  h.step(60);  // the score pop-up credits its points
  EXPECT_GT(g.playerRecord->score, 0);
}

TEST(Flow, RightButtonSlowsTheGameAndReleaseRestoresItExactly) {
  Harness h;
  playing(h);
  Game& g = h.g();
  h.mouseDown(2);
  h.step(31);  // the first frame only sets the mode
  EXPECT_NEAR(g.timeScale, 0.55f, 0.001f);
  EXPECT_EQ(h.imagesDrawn("matrix.png"), 1);
  h.mouseUp(2);
  h.step(40);
  EXPECT_EQ(g.timeScale, 1.0f);
}

TEST(Flow, PlayClockRunsAtATenthInFullSlowMotion) {
  Harness h;
  playing(h);
  Game& g = h.g();
  h.mouseDown(2);
  h.step(70);
  ASSERT_FLOAT_EQ(g.timeScale, 0.1f);
  float before = g.playerRecord->time;
  uint32_t start = h.m().millisecs();
  h.step(120);
  float real = (h.m().millisecs() - start) / 1000.0f;
  EXPECT_NEAR(g.playerRecord->time - before, 0.1f * real, 0.002f);
}

TEST(Flow, PlayClockFollowsRealTime) {
  Harness h;
  playing(h);
  Game& g = h.g();
  float before = g.playerRecord->time;
  h.step(120);
  EXPECT_NEAR(g.playerRecord->time - before, 2.0f, 0.02f);
}

TEST(Flow, LoseLifeWithTwoAndWithOneLeft) {
  Harness h;
  playing(h);
  Game& g = h.g();
  g.playerRecord->lives = 2;
  g.balls.clear();
  g.playerRecord->loseLife();
  EXPECT_EQ(g.playerRecord->lives, 1);
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.balls.count(), 1u);
  g.balls.clear();
  g.playerRecord->loseLife();
  EXPECT_EQ(g.playerRecord->lives, 0);
  EXPECT_EQ(h.state(), "gameover");
  EXPECT_TRUE(g.balls.isEmpty());
}

TEST(Flow, MoreBallsAndBallSpeedKeysInPlay) {
  Harness h;
  playing(h);
  Game& g = h.g();
  float speed = g.balls.first()->ballspeed;
  h.tap(KEY_1);
  h.tap(KEY_UP);
  h.step();
  EXPECT_EQ(g.balls.count(), 3u);
  EXPECT_FLOAT_EQ(g.balls.first()->ballspeed, speed + 1.0f);
  h.tap(KEY_DOWN);
  h.step();
  EXPECT_FLOAT_EQ(g.balls.first()->ballspeed, speed);
}

// "Multiball x3" caught while the ball is among the bricks leaves two resting
// copies hanging there, out of the paddle's reach. Once the moving ball is
// lost they must not keep the round alive: they fall, and the round goes on
// to a ball struck by the paddle or to a lost life and a new serve.
TEST(Flow, HangingMultiballCopiesFallOnceNoBallMoves) {
  struct Case {
    const char* what;
    float paddleX;
    bool struck;
  } cases[] = {{"paddle under the copies", 250, true}, {"paddle elsewhere", 450, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    playing(h);
    Game& g = h.g();
    std::shared_ptr<TBall> ball = g.balls.first();
    ball->x = 250;   // among the bricks, touching none
    ball->y = 200;
    ball->yvel = -0.5f;
    applyPowerUp(g, 9);
    ASSERT_EQ(g.balls.count(), 3u);
    // The moving ball then falls out, far from the paddle.
    ball->x = 700;
    ball->y = 595;
    ball->yvel = 1;
    g.pointer->x = c.paddleX;

    bool struck = false;
    for (int i = 0; i < 1200 && !struck && g.playerRecord->lives == 10; ++i) {
      h.step();
      for (const auto& b : g.balls) struck |= b->y > 288 && b->yvel < 0;
    }
    EXPECT_EQ(struck, c.struck);
    if (c.struck) {
      EXPECT_EQ(g.playerRecord->lives, 10);
      EXPECT_EQ(h.state(), "started");
    } else {
      EXPECT_EQ(g.playerRecord->lives, 9);
      EXPECT_EQ(h.state(), "countdown");
      ASSERT_EQ(g.balls.count(), 1u);   // a new ball is served
      EXPECT_FLOAT_EQ(g.balls.first()->y, 558);
    }
  }
}

// Resting balls the paddle can reach wait for it, even with no ball moving;
// resting copies among the bricks wait too while another ball moves.
TEST(Flow, RestingBallsStayWhileTheyCanBePlayed) {
  Harness h;
  playing(h);
  Game& g = h.g();
  std::shared_ptr<TBall> served = g.balls.first();
  h.step(60);
  EXPECT_FLOAT_EQ(served->y, 558);
  EXPECT_EQ(served->yvel, 0);

  auto hanging = TBall::create(g, 10, 250, 200);
  served->yvel = -0.5f;   // struck: in motion
  h.step(30);
  EXPECT_FLOAT_EQ(hanging->y, 200);
  EXPECT_EQ(hanging->yvel, 0);
}

// Bricks that no ball can ever break do not hold up the level: with the one
// breakable brick gone the level is complete.
TEST(Flow, BricksThatCannotBeBrokenDoNotCountTowardCompletion) {
  Harness h;
  h.writeFile("default.lvl",
              "4,400,100,255,0,0,1,1,0,0,0\r\n"      // the one that can be broken
              "2,100,50,255,0,0,1,0,0,0,0\r\n"       // no hits
              "2,200,50,255,0,0,1,-3,0,0,0\r\n"      // negative hits
              "9,300,50,255,0,0,1,1,0,0,0\r\n"       // a shape without an image
              "2,abc,abc,255,0,0,1,1,0,0,0\r\n"      // not numbers: read as (0, 0), in the top bar
              "2,900,50,255,0,0,1,1,0,0,0\r\n"       // right of the screen
              "2,400,500,255,0,0,1,1,0,0,0\r\n");    // below where balls meet bricks
  playing(h);
  Game& g = h.g();
  ASSERT_EQ(g.bricks.count(), 7u);
  h.step(3);
  EXPECT_EQ(h.state(), "started");
  g.bricks.first()->hit();
  h.step(2);
  EXPECT_EQ(h.state(), "completed");
}
