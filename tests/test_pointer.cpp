// The game's own pointer: relative motion, clamping, freezing, clicks, grid
// snapping and the editor grid.
#include <set>

#include "game/brick.h"
#include "harness.h"

using harness::Harness;
using namespace media;

TEST(Pointer, MovesByTheMotionAwayFromTheCentreAndWarpsBack) {
  Harness h;
  Game& g = h.g();
  h.step();
  // The first step puts the pointer at the screen centre, 400, 300; each step adds the mouse
  // motion to it and warps the system cursor back to the centre, so the next frame reads only new
  // motion. Here 400 + 10 = 410 and 300 - 4 = 296, and prevX keeps the position from before the
  // step.
  h.moveMouse(10, -4);
  h.step();
  EXPECT_FLOAT_EQ(g.pointer->x, 410);
  EXPECT_FLOAT_EQ(g.pointer->y, 296);
  EXPECT_FLOAT_EQ(g.pointer->prevX, 400);
  EXPECT_EQ(h.backend().lastWarpX(), 400);
  EXPECT_EQ(h.backend().lastWarpY(), 300);
  h.step();  // no new motion: the cursor was put back
  EXPECT_FLOAT_EQ(g.pointer->x, 410);

  // Sensitivity scales the raw motion: 5 × 2 = 10, so 410 becomes 420.
  g.pointer->sensitivity = 2.0f;
  h.moveMouse(5, 0);
  h.step();
  EXPECT_FLOAT_EQ(g.pointer->x, 420);
}

TEST(Pointer, NeverLeavesTheScreen) {
  // From 400, 300 the pointer is clamped to 0..799 and 0..599: 400 - 401 = -1 becomes 0, 400 + 399
  // = 799 is the last column kept, and 398 checks that a value just inside passes unchanged.
  struct Case { int dx, dy; float x, y; } cases[] = {
      {-1000, -1000, 0, 0}, {1000, 1000, 799, 599}, {-401, 0, 0, 300}, {399, 299, 799, 599}, {398, 298, 798, 598}};
  for (const auto& c : cases) {
    // A fresh harness for each case, so every motion starts from the centre.
    Harness h;
    h.step();
    h.moveMouse(c.dx, c.dy);
    h.step();
    EXPECT_FLOAT_EQ(h.g().pointer->x, c.x) << c.dx;
    EXPECT_FLOAT_EQ(h.g().pointer->y, c.y) << c.dy;
  }
}

TEST(Pointer, FrozenPointerStandsStillAndKeepsClicksForLater) {
  Harness h;
  Game& g = h.g();
  h.step();
  // While frozen, motion is thrown away but a click stays pending until the first unfrozen step
  // reports it.
  g.pointer->frozen = 1;
  h.moveMouse(30, 30);
  h.click();
  h.step(3);
  EXPECT_FLOAT_EQ(g.pointer->x, 400);
  EXPECT_FLOAT_EQ(g.pointer->y, 300);
  EXPECT_EQ(g.pointer->leftClicked, 0);
  g.pointer->frozen = 0;
  h.step();
  EXPECT_EQ(g.pointer->leftClicked, 1);
  EXPECT_FLOAT_EQ(g.pointer->x, 400);  // the motion made while frozen was dropped
}

TEST(Pointer, TwoClicksInOneFrameAreReportedOnce) {
  Harness h;
  h.step();
  // Two left clicks and one right click (button 2) arrive before a single step; each flag is set
  // to 1, not counted, and is cleared by the next step that brings no clicks.
  h.click();
  h.click();
  h.click(2);
  h.step();
  EXPECT_EQ(h.g().pointer->leftClicked, 1);
  EXPECT_EQ(h.g().pointer->rightClicked, 1);
  h.step();
  EXPECT_EQ(h.g().pointer->leftClicked, 0);
  EXPECT_EQ(h.g().pointer->rightClicked, 0);
}

TEST(Pointer, DrawnWithItsTopLeftCornerUnlessHidden) {
  Harness h;
  h.step();
  const DrawCmd* cmd = nullptr;
  // The last matching image command is kept, and it must also be the frame's final command.
  for (const auto& c : h.lastFrame())
    if (c.op == DrawOp::Image && c.path().find("mouse.png") != std::string::npos) cmd = &c;
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd, &h.lastFrame().back());  // on top of everything
  EXPECT_FLOAT_EQ(cmd->x, 400);
  // A handle of 0, 0 draws the image from its top-left corner, so the pointer tip sits at
  // pointer->x.
  EXPECT_FLOAT_EQ(cmd->image->handleX, 0);
  EXPECT_FLOAT_EQ(cmd->image->handleY, 0);
  EXPECT_TRUE(h.backend().cursorHidden());
  // Any state but the profile screen keeps the cursor hidden, so only the hidden flag decides
  // whether the image is drawn.
  h.g().stateManager->state = "nowhere";  // the profile screen would show it again
  h.g().pointer->hidden = 1;
  h.step();
  EXPECT_EQ(h.imagesDrawn("mouse.png"), 0);
}

TEST(Pointer, SnapsACarriedBrickToTheGrid) {
  Harness h;
  Game& g = h.g();
  struct Case { int shape; float px, py, x, y; } cases[] = {
      {4, 123, 83, 130, 90},   // 40 x 40: left edge lands on 110
      {2, 47, 83, 40, 80},     // 20 x 20
      {1, 47, 83, 35, 75},     // 10 x 10: left edge on 30
  };
  for (const auto& c : cases) {
    auto b = TBrick::create(g, {.shapeId = c.shape, .x = 300, .y = 300});
    g.editor->heldBrick = b;
    g.pointer->x = c.px;
    g.pointer->y = c.py;
    // Each case moves pointer and brick together so the brick's top and left edges land on
    // multiples of the grid: for y, 83 with a 40-high brick gives 90 (top 70), while heights 20
    // and 10 give 80 and 75, both with top 70.
    g.pointer->snapPointerX(10);
    g.pointer->snapPointerY(10);
    EXPECT_FLOAT_EQ(g.pointer->x, c.x) << c.shape;
    EXPECT_FLOAT_EQ(b->x, c.x) << c.shape;
    EXPECT_FLOAT_EQ(g.pointer->y, c.y) << c.shape;
    EXPECT_FLOAT_EQ(b->y, c.y) << c.shape;
    EXPECT_EQ(g.editor->snapping, 1);
  }
  // The y computation logs its steps; newymouse 90 matches the 40 × 40 case.
  EXPECT_TRUE(h.hasLog("yorigin: 4.00000000"));
  EXPECT_TRUE(h.hasLog("ydiff: 8"));
  EXPECT_TRUE(h.hasLog("newymouse: 90.0000000"));
}

TEST(Pointer, SnappingWithNothingCarriedOrNoGrid) {
  Harness h;
  Game& g = h.g();
  g.editor->snapping = 1;
  g.pointer->x = 123;
  // Nothing held: the call clears the snapping flag and leaves the pointer where it is.
  g.pointer->snapPointerX(10);
  EXPECT_EQ(g.editor->snapping, 0);
  EXPECT_FLOAT_EQ(g.pointer->x, 123);

  auto b = TBrick::create(g, {.shapeId = 4, .x = 300, .y = 300});
  g.editor->heldBrick = b;
  // A grid of zero or below is refused the same way, even with a brick held.
  g.pointer->snapPointerX(0);
  g.pointer->snapPointerX(-10);
  EXPECT_EQ(g.editor->snapping, 0);
  EXPECT_FLOAT_EQ(g.pointer->x, 123);
}

TEST(Pointer, DrawGridLinesStopShortOfTheToolArea) {
  Harness h;
  Game& g = h.g();
  h.m().clearScreen();
  // Grid lines are grey (red 100); a vertical line has equal x ends and runs from y 1 to 600, a
  // horizontal one from x 1 to 800.
  g.pointer->drawGrid(10, 10);
  std::set<float> vertical, horizontal;
  for (const auto& c : h.m().frameRecord()) {
    if (c.op != DrawOp::Line) continue;
    EXPECT_EQ(c.r, 100);
    if (c.x == c.w) {
      vertical.insert(c.x);
      EXPECT_FLOAT_EQ(c.y, 1);
      EXPECT_FLOAT_EQ(c.h, 600);
    } else {
      horizontal.insert(c.y);
      EXPECT_FLOAT_EQ(c.x, 1);
      EXPECT_FLOAT_EQ(c.w, 800);
    }
  }
  // With a step of 10, vertical lines run 5, 15, … 645, that is (645 - 5) / 10 + 1 = 65, ending
  // short of the screen's right side; horizontal ones run 15 … 595, 59 lines.
  ASSERT_EQ(vertical.size(), 65u);
  EXPECT_EQ(*vertical.begin(), 5);
  EXPECT_EQ(*vertical.rbegin(), 645);
  ASSERT_EQ(horizontal.size(), 59u);
  EXPECT_EQ(*horizontal.begin(), 15);
  EXPECT_EQ(*horizontal.rbegin(), 595);

  h.m().clearScreen();
  g.pointer->drawGrid(0, 10);
  g.pointer->drawGrid(-10, 10);  // must not loop for ever
  // The record still holds one entry, so neither call with a step of 0 or -10 drew a line.
  EXPECT_EQ(h.m().frameRecord().size(), 1u);
}

TEST(Pointer, XInTheEditorSnapsOnlyInTheFrameOfThePress) {
  Harness h;
  Game& g = h.g();
  // In the edit state X snaps the carried brick: a 20 × 20 brick with the pointer at x 47 goes to
  // 40, as in the snapping test.
  g.stateManager->state = "edit";
  auto b = TBrick::create(g, {.shapeId = 2, .x = 300, .y = 300});
  g.editor->heldBrick = b;   // carried as a stamp: it follows the pointer
  g.editor->placing = 1;
  h.step();
  g.pointer->x = 47;
  g.pointer->y = 83;
  h.press(KEY_X);
  h.step();
  EXPECT_FLOAT_EQ(g.pointer->x, 40);
  EXPECT_EQ(g.editor->snapping, 1);
  // Putting the pointer back off the grid shows whether the next frame snaps again.
  g.pointer->x = 47;
  h.step();  // still held, but its down state was flushed
  EXPECT_FLOAT_EQ(g.pointer->x, 47);
  EXPECT_EQ(g.editor->snapping, 0);
}
