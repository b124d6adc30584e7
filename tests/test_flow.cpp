// The flow of a game: start, countdown, play, lost lives, level complete,
// game over, the play clock and slow motion.
#include <cmath>

#include "app/game_flow.h"
#include "app/options.h"
#include "menu/profiles.h"
#include "online/highscores.h"
#include "ui/hud.h"
#include "ui/widgets.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "game/powerup.h"
#include "level/story.h"
#include "game_bot.h"
#include "harness.h"
#include "menu/main_menu.h"
#include "online/highscores.h"

using harness::Harness;
using namespace media;

namespace {
// What a text or rectangle covers on screen.
struct Box {
  float x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};
Box boxOf(const DrawCmd& c) {
  const float sx = c.op == DrawOp::Text ? c.scaleX : 1, sy = c.op == DrawOp::Text ? c.scaleY : 1;
  return {c.x, c.y, c.x + c.w * sx, c.y + c.h * sy};
}
// The screen's lines, each wholly on the 800 x 600 screen, below the top
// bar, and clear of one another and of the sheet when there is one.
void expectLaidOutWithoutOverlap(const Harness& h, const std::vector<std::string>& lines, const Box* sheet) {
  std::vector<Box> boxes;
  for (const std::string& l : lines) {
    const DrawCmd* c = h.findText(l);
    ASSERT_TRUE(c) << l;
    const Box b = boxOf(*c);
    EXPECT_GE(b.x0, 0) << l;
    EXPECT_GE(b.y0, 20) << l;
    EXPECT_LE(b.x1, 800) << l;
    EXPECT_LE(b.y1, 600) << l;
    if (sheet) {
      EXPECT_FALSE(b.overlaps(*sheet)) << l;
    }
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_FALSE(b.overlaps(boxes[i])) << l << " and " << lines[i];
    boxes.push_back(b);
  }
}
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
  g.currentProfile->name = "Ann Lee";
  startGame(g);
  EXPECT_EQ(g.playerRecord->lives, 10);
  EXPECT_EQ(g.playerRecord->score, 0);
  EXPECT_EQ(g.playerRecord->time, 0);
  EXPECT_EQ(g.playerRecord->name, "Ann Lee");  // results go online under the profile's name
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
  g.playerRecord->score = 120;
  g.playerRecord->time = 75.5f;
  h.step();
  // What the game came to, in white and light grey on black.
  expectLaidOutWithoutOverlap(
      h, {"Game over", "Score: 120", "Time: 1:15.50", "Bricks left: 3", "Press SPACE for menu"}, nullptr);
  for (const std::string l : {"Game over", "Score: 120", "Press SPACE for menu"})
    EXPECT_GT(h.findText(l)->r, 150) << l;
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
  g.playerRecord->time = 8.25f;
  h.step();
  expectLaidOutWithoutOverlap(
      h, {"Level complete!", "Score: 120     Time: 0:08.25", "Press SPACE to play again, or ESC to quit"}, nullptr);
  const DrawCmd* title = h.findText("Level complete!");
  EXPECT_EQ(title->r + title->g + title->b, 3 * 255);  // readable on the black screen
  EXPECT_GT(h.findText("Press SPACE to play again, or ESC to quit")->r, 100);
  EXPECT_TRUE(h.hasText("Score: 120"));
  EXPECT_EQ(h.imagesDrawn("ball.png"), 0);

  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(g.playerRecord->score, 0);
  EXPECT_EQ(g.playerRecord->lives, 10);
  EXPECT_EQ(g.bricks.count(), 3u);
}

// With the online table the completed screen holds the title, the result
// (in Story Mode with the set's sums so far), the sheet and the prompt one
// below the other at 800 x 600, however long the table; the sheet shows as
// many rows as fit, the player's among them.
TEST(Flow, CompletedScreenWithTheTableLaysItsPartsOutWithoutOverlap) {
  struct Case {
    int rows;
    bool story;
  };
  for (const Case& k : {Case{3, false}, Case{60, false}, Case{3, true}}) {
    const int rows = k.rows;
    SCOPED_TRACE(testing::Message() << rows << (k.story ? " rows, Story Mode" : " rows"));
    Harness h;
    playing(h);
    Game& g = h.g();
    g.highscoresEnabled = 1;
    if (k.story) {
      StoryRun& run = g.story->run;
      run.active = true;
      run.set.title = "trial";
      run.set.levels.resize(1);
      run.order = {0};
      run.setScore = 10;
      run.setTime = 1.0f;
    }
    g.playerRecord->entry = std::make_shared<THighscoreEntry>(g);
    g.playerRecord->entry->name = "Halvor Bremt";
    g.playerRecord->entry->time = 50.0f;
    for (int i = 1; i <= rows; ++i) {
      auto e = std::make_shared<THighscoreEntry>(g);
      e->position = std::to_string(i);
      e->name = i == rows ? "Halvor Bremt" : "P" + std::to_string(i);
      e->time = static_cast<float>(i);
      g.highscoreTable.append(e);
    }
    g.playerRecord->time = 50.0f;
    // The upload and the download are done.
    for (ServerRequestPtr* r : {&g.playerRecord->entry->uploadRequest, &g.playerRecord->entry->tableRequest}) {
      *r = std::make_shared<ServerRequest>();
      (*r)->state = ServerRequest::Done;
      (*r)->answer = "Success";
    }
    g.stateManager->state = "completed";
    h.step();
    const DrawCmd* sheetCmd = nullptr;
    for (const DrawCmd& c : h.lastFrame())
      if (c.op == DrawOp::Rect && c.w == 500 && c.r == 255 && c.b == 255) sheetCmd = &c;
    ASSERT_TRUE(sheetCmd);
    const Box sheet = boxOf(*sheetCmd);
    EXPECT_LE(sheet.y1, 600);
    if (k.story)
      expectLaidOutWithoutOverlap(h,
                                  {"Set complete!", "Score: 0     Time: 0:50.00",
                                   "trial so far: score 10     time " + formatClock(1.0f),
                                   "Press SPACE for the menu, or ESC to quit"},
                                  &sheet);
    else
      expectLaidOutWithoutOverlap(
          h, {"Level complete!", "Score: 0     Time: 0:50.00", "Press SPACE to play again, or ESC to quit"}, &sheet);
    // Every row drawn lies on the sheet, and the player's is among them.
    int shown = 0;
    for (const DrawCmd& c : h.lastFrame())
      if (c.op == DrawOp::Text && c.fontSize == 13) {
        EXPECT_LE(c.y + c.h, sheet.y1) << c.text;
        ++shown;
      }
    EXPECT_TRUE(h.hasText("Halvor Bremt"));
    EXPECT_TRUE(h.hasText(formatClock(static_cast<float>(rows))));   // the player's time
    if (rows == 3) {
      EXPECT_EQ(shown, 9);   // three columns of three rows
    }
  }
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

// Down lowers every ball's speed only down to a floor: ten presses (and
// more) leave the balls moving, and a bot still clears the level at that
// speed, slowly. Up from the floor goes up again by whole steps.
TEST(Flow, BallSpeedStopsAtAFloorAtWhichTheLevelCanStillBeCleared) {
  Harness h;
  h.writeFile("default.lvl", "4,400.000000,200.000000,255,0,0,1.00000000,1,0,1,0\r\n");
  playing(h);
  Game& g = h.g();
  h.tap(KEY_1);  // three balls: the floor holds for every one
  h.step();
  ASSERT_EQ(g.balls.count(), 3u);
  for (int i = 0; i < 12; ++i) {
    h.tap(KEY_DOWN);
    h.step();
  }
  for (const auto& b : g.balls) EXPECT_EQ(b->ballspeed, TBall::minSpeed);
  h.tap(KEY_UP);
  h.step();
  for (const auto& b : g.balls) EXPECT_EQ(b->ballspeed, TBall::minSpeed + 1.0f);
  h.tap(KEY_DOWN);
  h.step();

  // The spawned balls fly up and fall back; the bot plays on, and the new
  // balls served after lost lives are slowed to the floor too.
  GameBot bot(g, h.backend());
  for (int f = 0; f < 60000 && h.state() != "completed" && h.state() != "gameover"; ++f) {
    if (h.state() == "started")
      for (const auto& b : g.balls)
        if (b->ballspeed > TBall::minSpeed) bot.key(KEY_DOWN);
    bot.step();
  }
  EXPECT_EQ(h.state(), "completed");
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

// Each run starts its random numbers from a fresh seed, which it logs;
// --seed N starts them from N, so the run's games play the same again.
// Seen where a player sees randomness: the flight of the balls that the 1
// key spawns, in the first and the second game of a run.
TEST(Flow, EachRunDrawsAFreshSeedAndSeedPlaysItAgain) {
  struct Parse { std::vector<std::string> args; bool ok; uint32_t seed; } parses[] = {
      {{"--seed", "42"}, true, 42}, {{"--seed=0"}, true, 0}, {{"--seed", "4294967295"}, true, 4294967295u},
      {{"--seed"}, false, 0}, {{"--seed", "abc"}, false, 0}, {{"--seed", "-1"}, false, 0},
      {{"--seed", "4294967296"}, false, 0}, {{"--seed="}, false, 0}, {{"--seed", "12x"}, false, 0}};
  for (const Parse& p : parses) {
    Options o;
    std::string error;
    EXPECT_EQ(parseOptions(p.args, o, error), p.ok) << p.args.back();
    if (p.ok) {
      ASSERT_TRUE(o.seed);
      EXPECT_EQ(*o.seed, p.seed);
    } else {
      EXPECT_NE(error.find("--seed needs a number"), std::string::npos) << error;
    }
  }

  // The x velocities of the spawned balls, game by game, and the logged seed.
  struct Run { std::vector<float> games[2]; std::string seedLine; };
  auto play = [](std::optional<uint32_t> seed) {
    Run r;
    Harness h;
    Options o;
    o.seed = seed;
    applyOptions(h.g(), o);
    for (const std::string& line : h.log())
      if (line.rfind("random seed ", 0) == 0) r.seedLine = line;
    for (auto& flights : r.games) {
      playing(h);
      h.tap(KEY_1);
      h.step();
      for (const auto& b : h.g().balls) flights.push_back(b->xvel);
    }
    return r;
  };
  const Run fixed1 = play(42u), fixed2 = play(42u), fresh1 = play(std::nullopt), fresh2 = play(std::nullopt);
  EXPECT_EQ(fixed1.seedLine, "random seed 42");
  EXPECT_EQ(fixed1.games[0], fixed2.games[0]);
  EXPECT_EQ(fixed1.games[1], fixed2.games[1]);
  EXPECT_NE(fixed1.games[0], fixed1.games[1]);   // each game its own seed
  EXPECT_NE(fresh1.seedLine, fresh2.seedLine);
  EXPECT_NE(fresh1.games[0], fresh2.games[0]);
}
