// The level editor driven through whole frames: its regions and keys, the
// field tools of the mouse (rectangle, grab, drag, erase, stamps) and the
// clipboard commands.
#include <string>
#include <utility>
#include <vector>

#include "editor/controls.h"
#include "editor/editor.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "editor_fixture.h"
#include "harness.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "ui/widgets.h"

using namespace media;

namespace {

using harness::EditorTest;

// ---------------------------------------------------------------- regions

TEST_F(EditorTest, ThePointerPositionChoosesTheRegion) {
  enum Region { Field, Panel, ToolBar, None };
  struct Case { float x, y; Region region; } cases[] = {
      {649, 300, Field}, {650, 300, Panel}, {100, 560, ToolBar}, {649, 580, None}, {648, 580, ToolBar},
      {0, 0, Field},
  };
  auto grabbed = brick(2, 300, 400);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    deselectAll(g);
    // A grabbed brick, its button let go elsewhere: the field puts it down,
    // the panel keeps it following, the tool bar and the gap do nothing.
    moveBrick(g, *grabbed, 300, 400);
    e.heldBrick = grabbed;
    at(c.x, c.y);
    h.step();
    EXPECT_EQ(e.heldBrick == nullptr, c.region == Field);
    EXPECT_EQ(grabbed->x == c.x, c.region == Field || c.region == Panel);
    // The fill button, put under the pointer, answers only in the tool bar.
    TButton& fill = *editorControls(g).toolBars.at(0).fillButton;
    fill.x = c.x;
    fill.y = c.y;
    const int before = h.countLog("omgz fill it!");
    clickAt(c.x, c.y);
    EXPECT_EQ(h.countLog("omgz fill it!") - before, c.region == ToolBar ? 1 : 0);
    e.heldBrick.reset();
  }
}

// The tools in view cover the bricks beneath them; slid away (Tab, or the
// button in the top bar), they leave the whole screen to the field.
TEST_F(EditorTest, WithTheToolsAwayTheWholeScreenIsTheField) {
  auto underPanel = brick(4, 720, 300);
  auto underBar = brick(4, 300, 580);
  brick(4, 100, 100);
  h.step();
  auto drawnAt = [&](DrawOp op, float x, float y) {
    const auto& f = h.lastFrame();
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i].op == op && f[i].x == x && f[i].y == y) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(drawnAt(DrawOp::Image, 720, 300), 0);
  EXPECT_LT(drawnAt(DrawOp::Image, 720, 300), drawnAt(DrawOp::Rect, 650, 0));
  EXPECT_LT(drawnAt(DrawOp::Image, 300, 580), drawnAt(DrawOp::Rect, 0, 560));

  h.tap(KEY_TAB);
  h.step(2);   // read at the end of a frame, seen in the next
  EXPECT_EQ(drawnAt(DrawOp::Rect, 650, 0), -1);
  EXPECT_EQ(drawnAt(DrawOp::Rect, 0, 560), -1);
  rectangle(5, 25, 790, 595);
  EXPECT_EQ(e.selectionlist.count(), 3u);
  clickAt(609, 10);   // the button brings the tools back; the selection stays
  EXPECT_EQ(editorControls(g).toolsAway, 0);
  EXPECT_EQ(e.selectionlist.count(), 3u);
  EXPECT_GE(drawnAt(DrawOp::Rect, 650, 0), 0);
  clickAt(609, 10);
  ASSERT_EQ(editorControls(g).toolsAway, 1);
  clickAt(720, 300, 2);   // erases the whole selection, from under the panel's place
  EXPECT_TRUE(g.bricks.isEmpty());
  EXPECT_TRUE(e.selectionlist.isEmpty());

  // Erase everything, lay bricks anywhere, save: the file holds them all.
  h.tap(KEY_TAB);
  h.step();
  clickAt(688, 300);   // a stamp from the shape palette
  ASSERT_TRUE(e.heldBrick);
  h.tap(KEY_TAB);
  h.step();
  for (auto [x, y] : {std::pair{720, 100}, {790, 250}, {300, 590}, {660, 30}}) clickAt(x, y);
  clickAt(400, 300, 2);   // the stamp put away
  h.tap(KEY_S);
  h.step();
  EXPECT_EQ(h.readFile("default.lvl"), "2,720.000000,100.000000,127,127,127,1.00000000,1,0,1,0\r\n"
                                       "2,790.000000,250.000000,127,127,127,1.00000000,1,0,2,0\r\n"
                                       "2,300.000000,590.000000,127,127,127,1.00000000,1,0,3,0\r\n"
                                       "2,660.000000,30.0000000,127,127,127,1.00000000,1,0,4,0\r\n");
}

// ---------------------------------------------------------------- keys

TEST_F(EditorTest, XSnapsTheCarriedBrickOnceThenItFollowsAgain) {
  auto b = brick(2, 60, 100);
  at(60, 100);
  press();            // grabbed
  moveBy(-13, -17);   // the pointer at (47, 83), the brick with it
  ASSERT_FLOAT_EQ(b->x, 47);
  h.press(KEY_X);
  h.step();
  EXPECT_FLOAT_EQ(b->x, 40);
  EXPECT_FLOAT_EQ(b->y, 80);
  EXPECT_FLOAT_EQ(g.pointer->x, 40);
  EXPECT_FLOAT_EQ(g.pointer->y, 80);
  moveBy(3, 4);       // the snap holds the brick for this frame
  EXPECT_FLOAT_EQ(b->x, 40);
  h.step();           // X still held: no second snap, the brick follows
  EXPECT_FLOAT_EQ(b->x, 43);
  EXPECT_FLOAT_EQ(b->y, 84);
  h.release(KEY_X);
  release();
  EXPECT_FLOAT_EQ(b->x, 43);
  EXPECT_FALSE(e.heldBrick);
}

TEST_F(EditorTest, SAndLInOneFrameSaveThenLoadTheFileJustWritten) {
  auto a = brick(2, 100, 50);
  brick(4, 300, 80, 3);
  a->x = 222;
  h.tap(KEY_S);
  h.tap(KEY_L);
  h.step();
  ASSERT_EQ(g.bricks.count(), 2u);
  EXPECT_NE(g.bricks.first(), a);   // loaded anew
  EXPECT_FLOAT_EQ(g.bricks.first()->x, 222);
  EXPECT_EQ(g.poweruplist.count(), 1u);
}

TEST_F(EditorTest, KeysPressedWithControlActOnceItIsReleased) {
  brick(2, 100, 50);
  brick(2, 200, 50);
  h.press(KEY_LCONTROL);
  h.tap(KEY_S);
  h.step(3);
  EXPECT_EQ(h.readFile("default.lvl"), harness::kDefaultLevel);
  h.release(KEY_LCONTROL);
  h.step();
  EXPECT_EQ(h.readFile("default.lvl"), "2,100.000000,50.0000000,255,255,255,1.00000000,1,0,1,0\r\n"
                                       "2,200.000000,50.0000000,255,255,255,1.00000000,1,0,2,0\r\n");
}

TEST_F(EditorTest, SpaceTwiceRestoresTheOrder) {
  for (int i = 0; i < 3; ++i) createBrick(g, {.shapeId = 2, .x = 100.0f + 30 * i, .y = 50, .id = i + 1});
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{3, 2, 1}));
  h.tap(KEY_SPACE);
  h.step();
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{1, 2, 3}));
}

TEST_F(EditorTest, ControlCHeldRefillsTheClipboardCPressedFirstCopiesNothing) {
  brick(2, 100, 50);
  brick(2, 200, 50);
  rectangle(50, 30, 250, 70);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  h.press(KEY_LCONTROL);
  h.press(KEY_C);
  for (int i = 0; i < 4; ++i) {
    h.step();
    EXPECT_EQ(e.clipboardlist.count(), 2u);
  }
  EXPECT_EQ(g.bricks.count() + e.selectionlist.count(), 2u);   // copies are not part of the level
  EXPECT_EQ(g.poweruplist.count(), 0u);
  h.release(KEY_C);
  h.release(KEY_LCONTROL);
  h.step();
  e.clipboardlist.clear();
  h.press(KEY_C);
  h.step();
  h.press(KEY_LCONTROL);
  h.step(2);
  EXPECT_TRUE(e.clipboardlist.isEmpty());
}

// ---------------------------------------------------------------- rectangle

TEST_F(EditorTest, PressAndReleaseOnEmptySpaceDeselectsEverything) {
  auto a = brick(2, 100, 50);
  selectBrick(g, a);
  clickAt(300, 300);
  EXPECT_TRUE(e.selectionlist.isEmpty());
  EXPECT_EQ(a->selected, 0);
  EXPECT_EQ(e.banding, 0);
}

TEST_F(EditorTest, AVerticalDragSelectsTheBricksAcrossItOnce) {
  auto across = brick(4, 100, 100);    // 80..120
  auto edge = brick(2, 110, 150);      // 100..120: its edge is on the line, not across it
  auto low = brick(2, 100, 300);       // below the drag
  auto crossing = brick(6, 95, 200);   // 80..110
  rectangle(100, 40, 100, 220);
  EXPECT_EQ(e.selectionlist.count(), 2u);
  EXPECT_TRUE(e.selectionlist.contains(across.get()));
  EXPECT_TRUE(e.selectionlist.contains(crossing.get()));
  EXPECT_TRUE(g.bricks.contains(edge.get()));
  EXPECT_TRUE(g.bricks.contains(low.get()));
}

TEST_F(EditorTest, ARectangleFromTheScreenEdgeWorksLikeAnyOther) {
  auto a = brick(2, 30, 50);
  auto b = brick(2, 300, 50);
  struct Case { int x1, y1, x2, y2; } cases[] = {{0, 20, 60, 90}, {60, 0, 0, 90}, {0, 0, 60, 90}};
  for (const auto& c : cases) {
    rectangle(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(e.selectionlist.count(), 1u);
    EXPECT_EQ(e.selectionlist.first(), a);
    EXPECT_EQ(e.banding, 0);
    // The next rectangle starts where it is drawn, not at the old corner.
    rectangle(280, 30, 320, 70);
    EXPECT_EQ(e.selectionlist.count(), 1u);
    EXPECT_EQ(e.selectionlist.first(), b);
  }
}

TEST_F(EditorTest, ShiftAddsToTheSelectionControlTakesAwayWithTheCapsules) {
  auto a = brick(2, 100, 100);
  auto b = brick(2, 300, 100, 5);
  auto c = brick(2, 500, 100);
  auto loose = createCapsule(g, 2, 320, 200);
  rectangle(80, 80, 120, 120);
  h.press(KEY_LSHIFT);   // held across frames, it keeps rectangles adding
  h.step(3);
  rectangle(280, 80, 340, 220);
  h.release(KEY_LSHIFT);
  EXPECT_EQ(e.selectionlist.count(), 2u);
  EXPECT_EQ(a->selected, 1);
  EXPECT_EQ(b->powerUp->highlighted, 1);
  EXPECT_EQ(loose->highlighted, 1);
  // A plain rectangle replaces the selection.
  rectangle(480, 80, 520, 120);
  ASSERT_EQ(e.selectionlist.count(), 1u);
  EXPECT_EQ(e.selectionlist.first(), c);
  EXPECT_EQ(b->powerUp->highlighted, 0);
  EXPECT_EQ(loose->highlighted, 0);
  // Select all three and the free capsule, then Ctrl takes b and the capsule away.
  rectangle(60, 60, 540, 230);
  ASSERT_EQ(e.selectionlist.count(), 3u);
  ASSERT_EQ(loose->highlighted, 1);
  h.press(KEY_LCONTROL);
  h.step();
  rectangle(285, 60, 335, 240);   // from outside the capsules' click boxes
  h.release(KEY_LCONTROL);
  h.step();
  EXPECT_EQ(e.selectionlist.count(), 2u);
  EXPECT_EQ(b->selected, 0);
  EXPECT_EQ(b->powerUp->highlighted, 0);
  EXPECT_EQ(loose->highlighted, 0);
  EXPECT_EQ(a->selected, 1);
}

// ---------------------------------------------------------------- grab and drag

TEST_F(EditorTest, AGrabbedBrickJumpsToThePointerOnTheNextFrame) {
  auto b = brick(4, 200, 200);
  at(215, 200);
  press();
  EXPECT_EQ(e.heldBrick, b);
  EXPECT_FLOAT_EQ(b->x, 200);
  h.step();
  EXPECT_FLOAT_EQ(b->x, 215);
  const uint64_t before = e.revision;
  moveBy(10, 10);
  moveBy(10, 10);
  release();
  EXPECT_FLOAT_EQ(b->x, 235);
  EXPECT_FLOAT_EQ(b->y, 220);
  EXPECT_EQ(e.revision, before + 1);   // the drag is one change
}

TEST_F(EditorTest, DraggingASelectionKeepsDistancesAndMovesTheCapsules) {
  auto a = brick(2, 100, 100, 1);
  auto b = brick(3, 150, 120, 2);
  auto c = brick(4, 200, 90, 3);
  rectangle(60, 60, 240, 150);
  ASSERT_EQ(e.selectionlist.count(), 3u);
  const uint64_t before = e.revision;
  at(150, 120);
  press();
  EXPECT_EQ(e.selecting, 1);
  for (int i = 0; i < 3; ++i) moveBy(10, -7);
  release();
  EXPECT_EQ(e.selecting, 0);
  EXPECT_EQ(e.revision, before + 1);
  struct Want { std::shared_ptr<TBrick> b; float x, y; } want[] = {{a, 130, 79}, {b, 180, 99}, {c, 230, 69}};
  for (const auto& w : want) {
    EXPECT_FLOAT_EQ(w.b->x, w.x);
    EXPECT_FLOAT_EQ(w.b->y, w.y);
    EXPECT_FLOAT_EQ(w.b->powerUp->x, w.x);
    EXPECT_FLOAT_EQ(w.b->powerUp->y, w.y);
  }
}

TEST_F(EditorTest, ReleaseOverThePanelKeepsTheCarriedBrickFollowing) {
  auto b = brick(4, 600, 200);
  at(600, 200);
  press();
  moveBy(60, 0);      // over the panel, still held
  release();          // let go there: it keeps following
  EXPECT_EQ(e.heldBrick, b);
  moveBy(30, 20);
  EXPECT_FLOAT_EQ(b->x, 690);
  EXPECT_FLOAT_EQ(b->y, 220);
  moveBy(-100, 0);    // back in the field, no button: put down at the pointer
  EXPECT_FALSE(e.heldBrick);
  EXPECT_FLOAT_EQ(b->x, 590);
}

// A capsule is grabbed where the pointer is over it but not over a brick:
// beside a 10 x 10 brick, whose capsule's click box is larger.
TEST_F(EditorTest, ACapsuleGoesFromBrickToBrickAndReplacesTheOneThere) {
  auto from = brick(1, 100, 100, 4);
  auto to = brick(1, 300, 100, 7);
  auto moved = from->powerUp;
  auto old = to->powerUp;
  at(110, 100);
  press();
  EXPECT_EQ(e.heldPowerUp, moved);
  EXPECT_FALSE(from->powerUp);
  EXPECT_EQ(from->powerUpKind, 0);
  EXPECT_EQ(e.heldBrick, nullptr);
  moveBy(60, 0);
  moveBy(130, 0);
  release();
  EXPECT_FALSE(e.heldPowerUp);
  EXPECT_EQ(to->powerUp, moved);
  EXPECT_EQ(to->powerUpKind, 4);
  EXPECT_FALSE(g.poweruplist.contains(old.get()));
  EXPECT_EQ(g.poweruplist.count(), 1u);
  EXPECT_FLOAT_EQ(moved->x, 300);
  // Dropped on empty space it stays there, free.
  at(310, 100);
  press();
  moveBy(0, 200);
  release();
  EXPECT_FLOAT_EQ(moved->x, 310);
  EXPECT_FLOAT_EQ(moved->y, 300);
  EXPECT_FALSE(to->powerUp);
  EXPECT_TRUE(g.poweruplist.contains(moved.get()));
}

// ---------------------------------------------------------------- right button

TEST_F(EditorTest, TheRightButtonSweepErasesABrickAFrameAndRenumbers) {
  for (int i = 0; i < 4; ++i) brick(2, 100.0f + 20 * i, 100, i == 1 ? 6 : 0);
  auto stacked = brick(2, 100, 100);   // under the first one, later in the list
  renumberBricks(g);
  at(100, 100);
  press(2);
  EXPECT_EQ(g.bricks.count(), 4u);
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{1, 2, 3, 4}));
  h.step();
  EXPECT_EQ(g.bricks.count(), 3u);   // the one below, next in list order
  EXPECT_FALSE(g.bricks.contains(stacked.get()));
  moveBy(20, 0);                       // over the brick with a capsule: both go
  EXPECT_EQ(g.bricks.count(), 2u);
  EXPECT_TRUE(g.poweruplist.isEmpty());
  EXPECT_EQ(ids(g.bricks), (std::vector<int>{1, 2}));
  moveBy(20, 0);
  moveBy(20, 0);
  EXPECT_TRUE(g.bricks.isEmpty());
  release(2);
}

TEST_F(EditorTest, ARightClickOnACapsuleInABrickTakesOnlyTheCapsule) {
  auto b = brick(4, 200, 200, 3);
  at(200, 200);
  press(2);
  h.step(5);   // a player's click lasts several frames
  release(2);
  ASSERT_TRUE(g.bricks.contains(b.get()));
  EXPECT_FALSE(b->powerUp);
  EXPECT_EQ(b->powerUpKind, 0);
  EXPECT_TRUE(g.poweruplist.isEmpty());
  h.tap(KEY_S);
  h.tap(KEY_L);
  h.step();
  ASSERT_EQ(g.bricks.count(), 1u);
  EXPECT_EQ(g.bricks.first()->powerUpKind, 0);
  EXPECT_TRUE(g.poweruplist.isEmpty());
  // Pressed again (no capsule left), it erases the brick.
  clickAt(200, 200, 2);
  EXPECT_TRUE(g.bricks.isEmpty());
}

// A brick whose capsule has left the level (a catch in test play once did
// that) holds the only reference to it: erasing the brick, or the capsule,
// must not free the capsule while it is still being taken out of the level.
// The fault shows under the sanitizers or a malloc that scribbles on freed
// memory (nothing here may keep the capsule alive, a weak_ptr included).
TEST_F(EditorTest, ErasingABrickWhoseCapsuleIsHeldOnlyByItLeavesNothingBehind) {
  auto b = brick(4, 200, 250, 10);
  g.poweruplist.remove(b->powerUp);
  auto other = brick(4, 300, 250, 10);
  g.poweruplist.remove(other->powerUp);
  clickAt(215, 250, 2);   // over the brick, off its capsule's click box
  EXPECT_FALSE(g.bricks.contains(b.get()));
  EXPECT_FALSE(b->powerUp);
  deleteCapsule(g, *other->powerUp);
  EXPECT_FALSE(other->powerUp);
  EXPECT_EQ(other->powerUpKind, 0);
  EXPECT_TRUE(g.poweruplist.isEmpty());
}

TEST_F(EditorTest, TheRightButtonOnlyErasesTheSelectionWhenPressedOnIt) {
  // 40 x 40 bricks: pressed 15 pixels off centre, the pointer is over the
  // brick and not over its capsule.
  brick(4, 100, 100, 2);
  brick(4, 200, 100, 3);
  auto c = brick(4, 300, 100, 4);
  rectangle(70, 70, 230, 130);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  // Off the selection, over an unselected brick: nothing at all.
  at(315, 100);
  press(2);
  h.step(3);
  release(2);
  EXPECT_EQ(g.bricks.count(), 1u);
  EXPECT_EQ(e.selectionlist.count(), 2u);
  EXPECT_EQ(g.poweruplist.count(), 3u);
  EXPECT_EQ(c->powerUp->kindId, 4);
  // On a selected brick: the whole selection with its capsules.
  const uint64_t before = e.revision;
  clickAt(215, 100, 2);
  EXPECT_TRUE(e.selectionlist.isEmpty());
  EXPECT_EQ(g.bricks.first(), c);
  EXPECT_EQ(g.poweruplist.count(), 1u);
  EXPECT_EQ(e.revision, before + 1);
}

// ---------------------------------------------------------------- clipboard

TEST_F(EditorTest, CutThenPasteTwice) {
  brick(2, 100, 100, 2);
  brick(3, 150, 100);
  auto stays = brick(2, 400, 100);
  rectangle(80, 80, 170, 120);
  const std::vector<std::string> cut = lines(e.selectionlist);
  ctrl(KEY_X);
  EXPECT_TRUE(e.selectionlist.isEmpty());
  EXPECT_EQ(g.bricks.count(), 1u);
  EXPECT_TRUE(g.poweruplist.isEmpty());
  EXPECT_EQ(e.clipboardlist.count(), 2u);
  ctrl(KEY_V);
  EXPECT_EQ(lines(e.selectionlist), cut);
  EXPECT_EQ(g.poweruplist.count(), 1u);
  EXPECT_EQ(g.poweruplist.first()->highlighted, 1);
  auto first = e.selectionlist.toVector();
  ctrl(KEY_V);
  EXPECT_EQ(lines(e.selectionlist), cut);   // a second, identical set on top
  EXPECT_EQ(g.bricks.count(), 3u);
  for (const auto& b : first) EXPECT_TRUE(g.bricks.contains(b.get()));
  EXPECT_EQ(g.poweruplist.count(), 2u);
  EXPECT_EQ(e.clipboardlist.count(), 2u);
  EXPECT_TRUE(g.bricks.contains(stays.get()));
}

TEST_F(EditorTest, DuplicateWithTwoSelectedLeavesFourBricks) {
  auto a = brick(2, 100, 100);
  auto b = brick(2, 200, 100, 9);
  auto other = brick(2, 400, 100);
  rectangle(80, 80, 220, 120);
  const uint64_t before = e.revision;
  ctrl(KEY_D);
  EXPECT_EQ(e.revision, before + 1);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  for (const auto& copy : e.selectionlist) {
    EXPECT_NE(copy, a);
    EXPECT_NE(copy, b);
  }
  auto v = g.bricks.toVector();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], a);   // the originals are back at the front, in their order
  EXPECT_EQ(v[1], b);
  EXPECT_EQ(v[2], other);
  std::vector<std::string> originals = {formatBrickLine(*a), formatBrickLine(*b)};
  EXPECT_EQ(lines(e.selectionlist), originals);
  EXPECT_EQ(g.poweruplist.count(), 2u);
  EXPECT_TRUE(e.templist.isEmpty());
}

// ---------------------------------------------------------------- stamps

// The carried stamp is what the next click lays: it takes the brush's
// colour and opacity whenever a swatch or a slider changes the brush, as the
// shape palette does.
TEST_F(EditorTest, AShapeStampFollowsTheBrush) {
  brick(1, 20, 300);   // the shapes exist once a brick was ever made
  setSlidersFromSwatch(g, 10, 200, 30, 0.5f);
  h.step();
  clickAt(688, 300);   // the 20 x 20 shape
  ASSERT_TRUE(e.heldBrick);
  EXPECT_EQ(e.placing, 1);
  auto stamp = e.heldBrick;
  clickAt(100, 100);
  clickAt(694, 107);   // the red swatch: full opacity too
  h.step();
  EXPECT_EQ(stamp->red, 255);
  EXPECT_EQ(stamp->green, 0);
  EXPECT_EQ(stamp->blue, 0);
  EXPECT_FLOAT_EQ(stamp->alpha, 1);
  clickAt(150, 120);
  at(758, 170);        // the opacity knob, dragged to the middle of its track
  press();
  moveBy(-50, 0);
  release();
  h.step();
  EXPECT_FLOAT_EQ(stamp->alpha, 0.5f);
  clickAt(200, 140);
  clickAt(300, 300, 2);   // ends stamping: the stamp goes
  EXPECT_EQ(e.placing, 0);
  EXPECT_FALSE(g.bricks.contains(stamp.get()));
  auto v = g.bricks.toVector();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(formatBrickLine(*v[1]), "2,100.000000,100.000000,10,200,30,0.500000000,1,0,2,0");
  EXPECT_EQ(formatBrickLine(*v[2]), "2,150.000000,120.000000,255,0,0,1.00000000,1,0,3,0");
  EXPECT_EQ(formatBrickLine(*v[3]), "2,200.000000,140.000000,255,0,0,0.500000000,1,0,4,0");
}

TEST_F(EditorTest, ACapsuleStampGoesIntoBricksOrLiesFree) {
  auto b = brick(4, 100, 100, 2);
  clickAt(663, 33);   // the first kind
  ASSERT_TRUE(e.heldPowerUp);
  EXPECT_EQ(e.heldPowerUp->kindId, 1);
  EXPECT_EQ(e.heldPowerUp->falling, 0);
  EXPECT_FLOAT_EQ(e.heldPowerUp->x, 663);
  EXPECT_EQ(e.placing, 1);
  auto old = b->powerUp;
  clickAt(105, 95);    // into the brick, in place of its capsule
  EXPECT_EQ(b->powerUpKind, 1);
  EXPECT_FLOAT_EQ(b->powerUp->x, 100);
  EXPECT_FALSE(g.poweruplist.contains(old.get()));
  clickAt(300, 300);   // on empty space: a free capsule
  EXPECT_EQ(g.poweruplist.count(), 3u);   // the stamp, the one in the brick, the free one
  clickAt(300, 400, 2);
  EXPECT_EQ(g.poweruplist.count(), 2u);
  EXPECT_EQ(e.placing, 0);
}

// A palette click while a stamp is carried exchanges the stamp; while a
// grabbed brick is carried it is refused, so nothing is left behind unseen
// or deleted by the next right press.
TEST_F(EditorTest, ACapsuleButtonClickReplacesTheStampCarried) {
  brick(1, 20, 300);
  clickAt(688, 300);   // a brick stamp
  auto brickStamp = e.heldBrick;
  ASSERT_TRUE(brickStamp);
  clickAt(688, 33);    // the second kind
  EXPECT_FALSE(e.heldBrick);
  EXPECT_FALSE(g.bricks.contains(brickStamp.get()));
  ASSERT_TRUE(e.heldPowerUp);
  auto capsuleStamp = e.heldPowerUp;
  EXPECT_EQ(capsuleStamp->kindId, 2);
  clickAt(713, 33);
  EXPECT_EQ(e.heldPowerUp->kindId, 3);
  EXPECT_FALSE(g.poweruplist.contains(capsuleStamp.get()));
  EXPECT_EQ(g.poweruplist.count(), 1u);
  clickAt(300, 300, 2);

  auto grabbed = brick(4, 600, 40);
  at(600, 40);
  press();
  moveBy(40, 0);
  moveBy(30, -7);      // over the button at (663, 33), still carrying
  release();
  ASSERT_EQ(e.heldBrick, grabbed);
  clickAt(g.pointer->x, g.pointer->y);
  EXPECT_EQ(e.heldBrick, grabbed);
  EXPECT_EQ(e.placing, 0);
  EXPECT_TRUE(g.poweruplist.isEmpty());
}

// ---------------------------------------------------------------- saving

TEST_F(EditorTest, SavingWithASelectionKeepsEveryBrickAndTheSelection) {
  brick(2, 100, 100);
  brick(2, 200, 100, 5);
  brick(2, 300, 100);
  rectangle(180, 80, 320, 120);
  h.tap(KEY_S);
  h.step();
  EXPECT_EQ(e.selectionlist.count(), 2u);
  EXPECT_EQ(g.bricks.count(), 1u);
  h.tap(KEY_L);
  h.step();
  EXPECT_EQ(g.bricks.count(), 3u);
  EXPECT_EQ(g.poweruplist.count(), 1u);
}

TEST_F(EditorTest, AFailedSaveSaysSoAndKeepsTheOldFile) {
  brick(2, 100, 100);
  auto b = brick(2, 300, 100);
  std::filesystem::create_directories(h.dir() / "default.lvl.tmp" / "x");
  h.tap(KEY_S);
  h.step();
  EXPECT_EQ(h.readFile("default.lvl"), harness::kDefaultLevel);
  ASSERT_EQ(g.notificationWindow->visible, 1);
  h.step();
  EXPECT_TRUE(h.hasText("Save failed:"));
  EXPECT_TRUE(h.hasText("Could not write default.lvl."));
  // The click on OK is the window's: it neither grabs the brick under it nor
  // starts a rectangle that drops the selection, even held on after the
  // window closed.
  selectBrick(g, b);
  const TButton& ok = *g.notificationWindow->okButton;
  moveBrick(g, *g.bricks.first(), ok.x, ok.y);
  at(ok.x, ok.y);
  press();
  EXPECT_EQ(g.notificationWindow->visible, 0);
  h.step(3);
  release();
  EXPECT_FALSE(e.heldBrick);
  EXPECT_EQ(e.selectionlist.count(), 1u);
  EXPECT_EQ(e.banding, 0);
}

// ---------------------------------------------------------------- out of play

// Balls meet bricks only above y = 288, so a brick whose top edge lies more
// than the largest ball's radius (32.5) below that line is never struck.
TEST_F(EditorTest, BricksBelowTheBallsReachAreMarkedAndTheFirstIsToldOf) {
  // A red cross corner to corner over the brick's box.
  auto marked = [&](const TBrick& b) {
    for (const auto& c : h.lastFrame())
      if (c.op == DrawOp::Line && c.r == 210 && c.x == b.x - b.halfWidth && c.y == b.y - b.halfHeight &&
          c.w == b.x + b.halfWidth && c.h == b.y + b.halfHeight)
        return true;
    return false;
  };
  e.toldOutOfPlay = 0;
  auto reachable = brick(2, 100, 330);   // top edge at 320: a large ball still reaches it
  auto moved = brick(4, 300, 100);
  h.step();
  bool line = false;
  for (const auto& c : h.lastFrame())
    if (c.op == DrawOp::Line && c.y == 288 && c.h == 288 && c.x == 0 && c.w >= 650) line = true;
  EXPECT_TRUE(line);
  EXPECT_FALSE(marked(*reachable));
  EXPECT_EQ(g.notificationWindow->visible, 0);

  // A brick dragged down: nothing is said while it is carried, and once it
  // is let go below the reach, the window says so.
  at(300, 100);
  press();
  for (int i = 0; i < 6; ++i) moveBy(0, 50);
  h.step();
  EXPECT_EQ(g.notificationWindow->visible, 0);
  EXPECT_TRUE(marked(*moved));
  release();
  ASSERT_EQ(g.notificationWindow->visible, 1);
  h.step();
  EXPECT_TRUE(h.hasText("Brick out of play:"));
  g.notificationWindow->visible = 0;
  h.step();
  // Said once: a stamp laid there afterwards is marked, and nothing is said.
  clickAt(688, 300);
  clickAt(500, 500);
  clickAt(500, 500, 2);
  EXPECT_EQ(g.notificationWindow->visible, 0);
  ASSERT_EQ(g.bricks.last()->y, 500);
  EXPECT_TRUE(marked(*g.bricks.last()));
  auto low = brick(2, 140, 331);   // top edge at 321
  h.step();
  EXPECT_TRUE(marked(*low));
  EXPECT_FALSE(marked(*reachable));
  EXPECT_EQ(g.notificationWindow->visible, 0);
}

// ---------------------------------------------------------------- test play

// Test play plays the whole level as it is drawn in the editor, and goes on
// from where the editor was entered, whatever the pointer did meanwhile.
TEST_F(EditorTest, TestPlayPlaysTheWholeLevelFromWhereTheEditorWasEntered) {
  brick(2, 100, 100);
  brick(2, 200, 100, 3);
  brick(2, 300, 100);
  auto flying = TBall::create(g, 10, 500, 400);
  flying->yvel = -0.5f;
  auto hanging = TBall::create(g, 10, 600, 200);   // a resting copy left among the bricks
  g.stateManager->state = "started";
  g.pointer->hidden = 1;
  at(250, 500);
  h.step(6);   // the paddle catches up with the pointer
  ASSERT_FLOAT_EQ(g.paddle->x, 250);
  ASSERT_FLOAT_EQ(g.paddle->y, 500);
  h.tap(KEY_E);
  ASSERT_TRUE(h.stepUntil("edit"));
  const float flyingX = flying->x, flyingY = flying->y;
  rectangle(80, 80, 220, 120);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  at(600, 100);
  h.step();
  h.tap(KEY_E);
  h.step();
  ASSERT_EQ(h.state(), "countdown");
  moveBy(-200, -150);   // the mouse moved during the countdown
  ASSERT_TRUE(h.stepUntil("started"));
  EXPECT_TRUE(e.selectionlist.isEmpty());
  EXPECT_EQ(g.bricks.count(), 3u);
  for (const auto& cmd : h.lastFrame())
    if (cmd.op == DrawOp::Image && cmd.path().find("bricks\\") != std::string::npos) {
      EXPECT_EQ(cmd.alpha, 1.0f);
    }
  EXPECT_FLOAT_EQ(g.paddle->x, 250);
  EXPECT_FLOAT_EQ(g.paddle->y, 500);
  // The flying ball goes on from where it was; the resting one is served
  // again, just above the paddle (as a served ball rests above it).
  EXPECT_NEAR(flying->x, flyingX, 1);
  EXPECT_NEAR(flying->y, flyingY, 6);
  EXPECT_FLOAT_EQ(hanging->x, 250);
  EXPECT_FLOAT_EQ(hanging->y, 500 - 11.5f - 10 - 0.5f);
}

// ---------------------------------------------------------------- changes

// Each action of the designer is one change of the level (what an undo
// history records); selecting and copying are none.
TEST_F(EditorTest, EachActionIsOneChange) {
  brick(2, 100, 100);
  brick(2, 200, 100);
  brick(2, 300, 100);
  uint64_t r = e.revision;
  auto changes = [&] {
    uint64_t n = e.revision - r;
    r = e.revision;
    return n;
  };
  rectangle(80, 80, 220, 120);
  EXPECT_EQ(changes(), 0u);
  ctrl(KEY_C);
  EXPECT_EQ(changes(), 0u);
  ctrl(KEY_V);
  EXPECT_EQ(changes(), 1u);
  clickAt(100, 100);   // pressed on the selection and let go without moving
  EXPECT_EQ(changes(), 0u);
  ctrl(KEY_X);
  EXPECT_EQ(changes(), 1u);
  at(300, 100);        // sweep over the last three bricks
  press(2);
  moveBy(-100, 0);
  moveBy(-100, 0);
  release(2);
  EXPECT_EQ(changes(), 3u);
  h.tap(KEY_S);
  h.step();
  EXPECT_EQ(changes(), 0u);
}

}  // namespace
