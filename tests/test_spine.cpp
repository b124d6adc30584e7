// Start-up, the frame loop, the state dispatch and the per-frame input step.
#include <string>

#include "app/frame_timer.h"
#include "app/state_manager.h"
#include "app/game_flow.h"
#include "game/ball.h"
#include "game/brick.h"
#include "harness.h"
#include "menu/main_menu.h"
#include "menu/profiles.h"
#include "ui/widgets.h"

using harness::Harness;
using namespace media;

namespace {
// A game started, the countdown waited out, then E into the editor.
void playThenEdit(Harness& h) {
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started"));
  h.tap(KEY_E);
  h.step(2);
  ASSERT_EQ(h.state(), "edit");
}
}  // namespace

TEST(Spine, StartUpLeavesTheProfileScreenReady) {
  Harness h;
  Game& g = h.g();
  EXPECT_EQ(h.m().windowTitle(), "Shardfall v0.66 alpha");
  EXPECT_TRUE(h.backend().windowOpen());
  EXPECT_EQ(h.backend().windowWidth(), 800);
  EXPECT_EQ(h.backend().windowHeight(), 600);
  EXPECT_EQ(h.state(), "profileselect");
  EXPECT_EQ(g.stateManager->running, 1);
  EXPECT_EQ(g.pointer->hidden, 0);
  EXPECT_FLOAT_EQ(g.pointer->x, 400);
  EXPECT_FLOAT_EQ(g.pointer->y, 300);
  ASSERT_TRUE(h.m().currentFont());
  EXPECT_EQ(h.m().currentFont()->pixelSize, 14);
  EXPECT_EQ(g.playerRecord->lives, 3);
  EXPECT_EQ(g.powerUpKinds.count(), 13u);
  for (const auto& img : g.brickImages) EXPECT_TRUE(img);
  for (const auto& img : g.debrisImages) EXPECT_TRUE(img);
  EXPECT_TRUE(g.ballImage && g.topbarImage && g.paddleLeftImage && g.paddleMiddleImage && g.paddleRightImage);
  EXPECT_EQ(g.frameTime, 0.0);
}

TEST(Spine, FirstFrameTimeRunsFromTheTimerStart) {
  Harness h;
  h.backend().advance(250);
  h.step();
  EXPECT_NEAR(h.g().frameTime, 0.25, 0.001);
  h.step();
  EXPECT_NEAR(h.g().frameTime, 0.017, 0.0015);  // paced at 60 per second
}

// Escape ends the program at once on every screen but play and its
// countdown, where it opens the pause and the second Escape ends it (and
// the Highscores screen, where it leads back to the menu).
TEST(Spine, EscapeEndsTheLoopAfterTheCurrentFrameInEveryState) {
  const char* const states[] = {"profileselect", "menu",   "countdown", "started",      "paused",
                                "edit",          "completed", "gameover", "no such state"};
  for (const char* s : states) {
    SCOPED_TRACE(s);
    Harness h;
    enterMenu(h.g());
    startGame(h.g());
    h.g().stateManager->state = s;
    if (mayPause(h.g())) {
      h.tap(KEY_ESCAPE);
      EXPECT_TRUE(h.step());
      EXPECT_EQ(h.state(), "paused");
    }
    h.tap(KEY_ESCAPE);
    uint64_t before = h.m().framesPresented();
    EXPECT_FALSE(h.step());
    EXPECT_EQ(h.m().framesPresented(), before + 1);  // the frame was still finished
    EXPECT_EQ(h.state(), "quit");
    EXPECT_EQ(h.g().run(), 0);
  }
}

// A key that arrives while a frame runs, after that frame's Escape test,
// must not be taken and thrown away by the same frame's flush: Escape ends
// the game (or pauses play) one frame later, a typed character reaches the
// name field.
// Whatever poll of the window system it comes with, in every state.
TEST(Spine, KeysArrivingAnywhereInAFrameAreNotLost) {
  const char* const states[] = {"started", "edit", "menu"};
  for (const char* s : states) {
    for (int poll = 1; poll <= 16; ++poll) {
      SCOPED_TRACE(std::string(s) + ", poll " + std::to_string(poll));
      Harness h;
      enterMenu(h.g());
      startGame(h.g());
      h.g().stateManager->state = s;
      h.step();
      InputEvent down{InputEvent::KeyDown}, up{InputEvent::KeyUp};
      down.code = up.code = KEY_ESCAPE;
      h.backend().queueAtPoll(poll, down);
      h.backend().queueAtPoll(poll, up);
      int frames = 0;
      while (h.state() == s && frames < poll + 2) {
        h.step();
        ++frames;
      }
      EXPECT_EQ(h.state(), std::string(s) == "started" ? "paused" : "quit");   // in play Escape pauses
      EXPECT_LE(frames, poll + 1);   // a frame takes its input at least once
    }
  }
  for (int poll = 1; poll <= 16; ++poll) {
    SCOPED_TRACE("typed character, poll " + std::to_string(poll));
    Harness h;
    h.step();
    h.g().profileBox->nameField->focused = 1;
    InputEvent c{InputEvent::Char};
    c.code = 'a';
    h.backend().queueAtPoll(poll, c);
    h.step(poll + 2);
    EXPECT_EQ(h.g().profileBox->nameField->text, "a");
  }
}

TEST(Spine, CloseButtonDoesNotEndTheGame) {
  Harness h;
  h.inject(InputEvent::CloseRequest);
  EXPECT_TRUE(h.step(3));
}

TEST(Spine, UnknownStateDrawsOnlyTheClearColourAndTopLayer) {
  Harness h;
  h.step();
  h.g().stateManager->state = "Menu";  // names are compared exactly
  EXPECT_TRUE(h.step());
  EXPECT_EQ(h.count(DrawOp::Clear), 1);
  EXPECT_EQ(h.count(DrawOp::Rect), 0);
  EXPECT_EQ(h.count(DrawOp::Text), 0);
  EXPECT_EQ(h.count(DrawOp::Line), 0);
  EXPECT_EQ(h.count(DrawOp::Image), 1);
  EXPECT_EQ(h.imagesDrawn("mouse.png"), 1);
}

// Every state name is registered once in the state table; dispatch finds
// nothing for any other name, not even one that differs only in case.
TEST(Spine, EveryStateHasOneRowInTheTable) {
  const std::string_view names[] = {states::profileselect, states::menu,     states::storyselect, states::options,
                                    states::countdown,     states::started,  states::paused,      states::edit,
                                    states::completed,     states::gameover, states::quit,       states::highscores,
                                    states::multiplayer};
  EXPECT_EQ(stateTable().size(), std::size(names));
  for (std::string_view n : names) {
    const StateHandler* s = findState(n);
    ASSERT_TRUE(s) << n;
    EXPECT_EQ(s->name, n);
    EXPECT_TRUE(s->frame) << n;
  }
  EXPECT_EQ(findState("Menu"), nullptr);
  EXPECT_EQ(findState(""), nullptr);
}

// Outside play a window that is away stops the loop: nothing is drawn or
// moves, its keys are dropped, and the wait is not part of the next frame.
TEST(Spine, SuspensionOutsidePlayWaitsAndTheTimeAwayIsNoFramesTime) {
  Harness h;
  enterMenu(h.g());
  h.step(5);
  Game& g = h.g();
  uint64_t presents = h.backend().presents();
  h.tap(KEY_ESCAPE);  // discarded by the suspension
  h.inject(InputEvent::Suspend);
  const uint32_t from = h.m().millisecs();
  h.backend().queueAt(from + 3000, InputEvent{InputEvent::Resume});
  EXPECT_TRUE(h.step());
  EXPECT_GE(h.m().millisecs() - from, 3000u);
  EXPECT_EQ(h.backend().presents(), presents + 1);
  EXPECT_LT(g.frameTime, 0.05);
  EXPECT_EQ(h.state(), "menu");
}

TEST(Spine, KeyPressedDuringCountdownIsSeenByTheFirstFrameOfPlay) {
  Harness h;
  startGame(h.g());
  h.step(10);
  ASSERT_EQ(h.state(), "countdown");
  h.tap(KEY_X);
  ASSERT_TRUE(h.stepUntil("started"));
  EXPECT_EQ(h.g().bricks.count(), 3u);
  h.step();
  EXPECT_TRUE(h.g().bricks.isEmpty());
  h.step();
  EXPECT_EQ(h.state(), "completed");
}

TEST(Spine, EditorKeyInPlaySkipsTheFlush) {
  Harness h;
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started"));
  int firstId = h.g().bricks.first()->id;
  h.tap(KEY_E);
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(h.state(), "edit");
  EXPECT_EQ(h.g().pointer->hidden, 0);
  EXPECT_EQ(h.g().bricks.first()->id, firstId);
  h.step();  // the editor's first frame still sees Space: the bricks are reversed
  EXPECT_EQ(h.g().bricks.last()->id, firstId);
}

TEST(Spine, LeftControlInTheEditorKeepsEveryKey) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(playThenEdit(h));
  int firstId = h.g().bricks.first()->id;
  h.press(KEY_LCONTROL);
  h.tap(KEY_SPACE);
  h.step(3);
  EXPECT_EQ(h.g().bricks.first()->id, firstId);
  h.release(KEY_LCONTROL);
  h.step();  // the press was kept and acts now
  EXPECT_EQ(h.g().bricks.last()->id, firstId);

  h.press(KEY_LCONTROL);
  h.tap(KEY_E);
  h.step(3);
  EXPECT_EQ(h.state(), "edit");
  h.release(KEY_LCONTROL);
  h.step();
  EXPECT_EQ(h.state(), "countdown");
  EXPECT_EQ(h.g().pointer->hidden, 1);
}

TEST(Spine, LeavingTheEditorResumesTheSameGameWithoutANewBall) {
  Harness h;
  startGame(h.g());
  ASSERT_TRUE(h.stepUntil("started"));
  h.g().playerRecord->score = 70;
  h.tap(KEY_E);
  h.step(3);
  ASSERT_EQ(h.state(), "edit");
  EXPECT_GT(h.imagesDrawn("mouse.png"), 0);
  h.tap(KEY_E);
  h.step();
  ASSERT_EQ(h.state(), "countdown");
  ASSERT_TRUE(h.stepUntil("started"));
  EXPECT_EQ(h.g().balls.count(), 1u);
  EXPECT_EQ(h.g().playerRecord->score, 70);
  EXPECT_EQ(h.g().playerRecord->lives, 10);
}

TEST(Spine, EditorSavesAndLoadsTheLevelFile) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(playThenEdit(h));
  h.g().bricks.first()->x = 222;
  h.tap(KEY_S);
  h.step();
  EXPECT_NE(h.readFile("default.lvl").find("222.000000"), std::string::npos);
  h.g().bricks.clear();
  h.tap(KEY_L);
  h.step();
  EXPECT_EQ(h.g().bricks.count(), 3u);
}

TEST(Spine, FrameTimerSurvivesTheClockWrapping) {
  Harness h(harness::Options{false, false, false});
  Game& g = h.g();
  g.lastTickMillis = static_cast<int>(0xFFFFFFF0u);  // 16 ms before the wrap
  h.backend().advance(20);                           // the clock reads 20 now
  TFrameTimer::tick(g);
  EXPECT_NEAR(g.frameTime, 0.036, 1e-9);
}

TEST(Spine, EditorDrawsTheSelectionOnceAndOpaqueOverTheFadedLevel) {
  Harness h;
  ASSERT_NO_FATAL_FAILURE(playThenEdit(h));
  Game& g = h.g();
  auto picked = g.bricks.first();
  picked->selected = 1;
  g.editor->selectionlist.insertFront(picked);
  g.bricks.remove(picked);
  h.step();
  int faded = 0, opaque = 0;
  for (const auto& c : h.lastFrame()) {
    // The side panel's shape palette (x >= 650) shows the brush, not the level.
    if (c.op != DrawOp::Image || c.path().find("bricks\\") == std::string::npos || c.x >= 650) continue;
    if (c.alpha == 1.0f) {
      ++opaque;
      EXPECT_FLOAT_EQ(c.x, picked->x);
    } else {
      EXPECT_FLOAT_EQ(c.alpha, 0.2f);
      ++faded;
    }
  }
  EXPECT_EQ(opaque, 1);
  EXPECT_EQ(faded, 2);
}
