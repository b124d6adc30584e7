// The pause (P, Escape, the window leaving) and the play clock, which counts
// only play: not time paused, away or in the editor.
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_flow.h"
#include "app/replay.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "harness.h"

using harness::Harness;
using namespace media;

namespace {

// A game in play with the ball in flight and a capsule falling: anything
// that moves would show.
void playingInFlight(Harness& h) {
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started"));
  Game& g = h.g();
  g.balls.first()->yvel = -0.5f;
  g.balls.first()->xvel = 0.3f;
  h.step(20);
  ASSERT_TRUE(g.bricks.first());
  g.bricks.first()->hit();
  h.step(3);
}

struct Frozen {
  std::vector<float> ballXY;
  float time;
  int marks;
  float countdownElapsed, pointerX, pointerY, timeScale;
  size_t capsules;
};

Frozen snapshot(Game& g) {
  Frozen f;
  for (const auto& b : g.balls) f.ballXY.push_back(b->x), f.ballXY.push_back(b->y);
  for (const auto& c : g.poweruplist) f.ballXY.push_back(c->y);
  f.time = g.playerRecord->time;
  f.marks = g.countdown->marks;
  f.countdownElapsed = g.countdown->elapsed;
  f.pointerX = g.pointer->x;
  f.pointerY = g.pointer->y;
  f.timeScale = g.timeScale;
  f.capsules = g.poweruplist.count();
  return f;
}

void expectSame(const Frozen& a, const Frozen& b) {
  EXPECT_EQ(a.ballXY, b.ballXY);
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.marks, b.marks);
  EXPECT_EQ(a.countdownElapsed, b.countdownElapsed);
  EXPECT_EQ(a.pointerX, b.pointerX);
  EXPECT_EQ(a.pointerY, b.pointerY);
  EXPECT_EQ(a.timeScale, b.timeScale);
  EXPECT_EQ(a.capsules, b.capsules);
}

}  // namespace

// P, Escape and the window losing focus pause play and the countdown alike:
// "Paused" over the frozen field, with the line that says how to go on;
// five seconds paused, with the mouse moving, the right button held and
// keys of play pressed, change nothing; P or Space go on from where it was.
TEST(Pause, StopsPlayAndCountdownUntilPOrSpace) {
  struct Case {
    const char* what;
    bool countdown;
    int key;               // 0: the window loses focus (and comes back)
    const char* hint;
    int resume;
  } cases[] = {
      {"P in play", false, KEY_P, "Press P or Space to go on, Escape to quit", KEY_P},
      {"Escape in play", false, KEY_ESCAPE, "Press Escape again to quit, Space to go on", KEY_SPACE},
      {"focus lost in play", false, 0, "Press P or Space to go on, Escape to quit", KEY_SPACE},
      {"P in the countdown", true, KEY_P, "Press P or Space to go on, Escape to quit", KEY_P},
      {"focus lost in the countdown", true, 0, "Press P or Space to go on, Escape to quit", KEY_P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Game& g = h.g();
    if (c.countdown) {
      startGame(g);
      h.step(100);   // past the first mark
      ASSERT_EQ(h.state(), "countdown");
    } else {
      playingInFlight(h);
      h.mouseDown(2);   // slow motion ramping down
      h.step(5);
    }
    const std::string from = h.state();
    const Frozen before = snapshot(g);
    if (c.key) {
      h.tap(c.key);
    } else {
      h.inject(InputEvent::Suspend);
      h.backend().queueAt(h.m().millisecs() + 5000, InputEvent{InputEvent::Resume});
    }
    const uint64_t presents = h.backend().presents();
    h.step();
    EXPECT_EQ(h.state(), "paused");
    // The frame that paused shows it: over the field, which is still drawn.
    EXPECT_EQ(h.backend().presents(), presents + 1);
    EXPECT_TRUE(h.hasText("Paused"));
    EXPECT_TRUE(h.hasText(c.hint));
    EXPECT_EQ(h.imagesDrawn("ball.png"), static_cast<int>(g.balls.count()));
    EXPECT_TRUE(h.hasText("Lives: 10"));
    // Nothing moved in that frame either (but a slow-motion ramp, which
    // runs ahead of the keys).
    Frozen paused = snapshot(g);
    EXPECT_EQ(paused.ballXY, before.ballXY);
    EXPECT_EQ(paused.time, before.time);
    EXPECT_EQ(paused.countdownElapsed, before.countdownElapsed);

    for (int i = 0; i < 300; ++i) {
      h.moveMouse(40, -30);
      h.tap(KEY_1);
      h.tap(KEY_X);
      h.step();
    }
    EXPECT_EQ(h.state(), "paused");
    expectSame(paused, snapshot(g));
    EXPECT_TRUE(h.hasText("Paused"));

    h.mouseUp(2);
    h.tap(c.resume);
    h.step();
    EXPECT_EQ(h.state(), from);
    h.step();
    EXPECT_FALSE(h.hasText("Paused"));
    EXPECT_EQ(g.pointer->frozen, c.countdown ? 1 : 0);
    // Time runs again from where it stood, a frame at a time.
    h.step(60);
    if (c.countdown) {
      EXPECT_EQ(g.countdown->marks, before.marks + 1);
    } else {
      EXPECT_GT(g.playerRecord->time, before.time);
      EXPECT_LT(g.playerRecord->time, before.time + 1.1f);
      EXPECT_FALSE(g.bricks.isEmpty());   // the X pressed while paused did nothing
    }
  }
}

// Escape twice quits from play; P does not toggle the pause open from any
// screen but play and its countdown.
TEST(Pause, SecondEscapeQuitsAndPElsewhereDoesNothing) {
  {
    Harness h;
    playingInFlight(h);
    h.tap(KEY_ESCAPE);
    EXPECT_TRUE(h.step());
    EXPECT_EQ(h.state(), "paused");
    h.step(30);
    h.tap(KEY_ESCAPE);
    EXPECT_FALSE(h.step());
    EXPECT_EQ(h.state(), "quit");
  }
  for (const char* s : {"edit", "completed", "gameover"}) {
    SCOPED_TRACE(s);
    Harness h;
    playingInFlight(h);
    h.g().stateManager->state = s;
    h.step();
    h.tap(KEY_P);
    h.step();
    EXPECT_EQ(h.state(), s);
  }
}

// The window away for five seconds in play: the clock goes on from where it
// stood, as if no time had passed; so it does in the editor and the pause.
TEST(Pause, PlayClockCountsNeitherTimeAwayNorPausedNorInTheEditor) {
  Harness h;
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started"));   // the ball rests on the paddle: no life is lost
  Game& g = h.g();
  h.step(60);
  float before = g.playerRecord->time;
  const uint32_t start = h.m().millisecs();
  h.inject(InputEvent::Suspend);
  h.backend().queueAt(start + 5000, InputEvent{InputEvent::Resume});
  h.step(2);   // the pause is drawn, then the loop waits for the window
  EXPECT_GE(h.m().millisecs() - start, 5000u);
  EXPECT_LT(g.frameTime, 0.05);
  h.step(120);
  EXPECT_EQ(g.playerRecord->time, before);
  h.tap(KEY_P);
  h.step(61);
  ASSERT_EQ(h.state(), "started");
  EXPECT_NEAR(g.playerRecord->time - before, 1.0f, 0.05f);

  // Half a minute in the editor, then back through the countdown. (The
  // frame in which E is pressed is one of play.)
  h.tap(KEY_E);
  h.step();
  before = g.playerRecord->time;
  h.step(1800);
  ASSERT_EQ(h.state(), "edit");
  EXPECT_EQ(g.playerRecord->time, before);
  h.tap(KEY_E);
  ASSERT_TRUE(h.stepUntil("started"));
  EXPECT_EQ(g.playerRecord->time, before);
}

// A game paused with Escape and by the window leaving is recorded with its
// pauses and replays the same; a viewer's Escape while watching it ends the
// watching instead of pausing the recorded game (which would then differ).
TEST(Pause, APausedGameReplaysTheSameAndTheViewersEscapeEndsWatching) {
  Harness rec;
  // Input through the window system, where the recording takes it.
  auto send = [&](InputEvent::Type t, int code = 0, int x = 0, int y = 0) {
    InputEvent e{t};
    e.code = code;
    e.x = x;
    e.y = y;
    rec.backend().queueEvent(e);
  };
  auto key = [&](int code) {
    send(InputEvent::KeyDown, code);
    send(InputEvent::KeyUp, code);
  };
  const std::string path = (rec.dir() / "paused.sfr").string();
  startRecording(rec.g(), path, rec.m().writeFile(path));
  startGame(rec.g());
  ASSERT_TRUE(rec.stepUntil("started"));
  send(InputEvent::MouseMove, 0, 400, 240);   // strike the ball: it flies while the game is paused
  rec.step(30);
  key(KEY_ESCAPE);
  rec.step(60);
  key(KEY_SPACE);
  rec.step(60);
  send(InputEvent::Suspend);
  rec.backend().queueAt(rec.m().millisecs() + 3000, InputEvent{InputEvent::Resume});
  rec.step(5);
  key(KEY_P);
  rec.step(30);
  EXPECT_EQ(rec.state(), "started");
  EXPECT_EQ(rec.countLog("resumed"), 2);
  const float time = rec.g().playerRecord->time;
  key(KEY_ESCAPE);
  rec.step();
  key(KEY_ESCAPE);
  EXPECT_FALSE(rec.step());
  stopRecording(rec.g());
  // Two seconds of play: neither the pauses nor the absence are in it.
  EXPECT_LT(time, 2.2f);

  std::ifstream f(path, std::ios::binary);
  std::stringstream bytes;
  bytes << f.rdbuf();
  {
    Harness h;
    const ReplayResult r = checkReplay(h.g(), bytes.str());
    EXPECT_EQ(r.status, 0) << r.error << r.divergence;
    EXPECT_EQ(r.time, time);
  }
  {
    Harness h;
    h.backend().queueAt(h.m().millisecs() + 5500, InputEvent{InputEvent::KeyDown, KEY_ESCAPE});
    EXPECT_EQ(watchReplay(h.g(), bytes.str()), 0);
    for (const std::string& line : h.log()) EXPECT_EQ(line.find("differs"), std::string::npos) << line;
    EXPECT_FALSE(h.hasLog("end of replay after"));   // it stopped on the viewer's Escape
  }
}
