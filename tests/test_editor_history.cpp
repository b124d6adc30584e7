// The editor's history: Left Ctrl + Z undoes a change to the level, Left
// Ctrl + Y (or Left Ctrl + Left Shift + Z) redoes it, and the level comes
// back exactly, as the saved file shows byte for byte.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "editor/controls.h"
#include "editor_fixture.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "harness.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"
#include "level/level_history.h"

using namespace media;

namespace {

class EditorHistoryTest : public harness::EditorTest {
 protected:
  // The bytes a save writes, as S writes them (renumbering the bricks in
  // memory too), without waiting for the disk each time.
  std::string saved() { return formatLevel(levelForSaving(g)); }
  // A level put in place without a change: nothing to undo yet.
  void startWith(const std::string& file) {
    h.writeFile("start.lvl", file);
    loadLevel(g, "start.lvl");
  }
  void undo() { ctrl(KEY_Z); }
  void redo() { ctrl(KEY_Y); }
  void redoWithShift() {
    h.press(KEY_LSHIFT);
    ctrl(KEY_Z);
    h.release(KEY_LSHIFT);
  }
  size_t undoSteps() { return e.history.undoSteps(); }
  size_t redoSteps() { return e.history.redoSteps(); }
  // Where the pointer is in no region of the editor: a carried stamp stays
  // where a step of the history put it.
  void nowhere() { at(649, 580); }
};

const char* const kThree =
    "2,100.000000,100.000000,255,0,0,1.00000000,1,0,1,0\r\n"
    "2,120.000000,100.000000,0,255,0,0.500000000,2,4,2,0\r\n"
    "2,140.000000,100.000000,0,0,255,1.00000000,3,0,3,0\r\n";

// ---------------------------------------------------------------- keys

TEST_F(EditorHistoryTest, WithNothingToUndoOrRedoTheKeysChangeNothing) {
  startWith(kThree);
  const std::string start = saved();
  undo();
  redo();
  EXPECT_EQ(saved(), start);
  EXPECT_EQ(g.bricks.count(), 3u);
  // One change: the second undo and the second redo find nothing.
  clickAt(140, 100, 2);
  const std::string erased = saved();
  ASSERT_EQ(undoSteps(), 1u);
  undo();
  undo();
  EXPECT_EQ(saved(), start);
  redo();
  redo();
  EXPECT_EQ(saved(), erased);
  EXPECT_EQ(undoSteps(), 1u);
  EXPECT_EQ(redoSteps(), 0u);
}

TEST_F(EditorHistoryTest, OneStepPerPressWhileLeftCtrlIsHeld) {
  startWith(kThree);
  const std::string start = saved();
  clickAt(100, 100, 2);
  clickAt(120, 100, 2);
  const std::string both = saved();
  ASSERT_EQ(undoSteps(), 2u);
  // Z held for many frames under a held Ctrl: one step.
  h.press(KEY_LCONTROL);
  h.press(KEY_Z);
  h.step(10);
  EXPECT_EQ(undoSteps(), 1u);
  h.release(KEY_Z);
  h.step();
  h.press(KEY_Z);   // pressed again: the next step
  h.step();
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_EQ(saved(), start);
  h.release(KEY_Z);
  h.release(KEY_LCONTROL);
  h.step();
  // Z before Ctrl is forgotten at the end of its frame, like C before Ctrl.
  h.press(KEY_Z);
  h.step();
  h.press(KEY_LCONTROL);
  h.step(3);
  h.release(KEY_Z);
  h.release(KEY_LCONTROL);
  h.step();
  EXPECT_EQ(redoSteps(), 2u);
  // Left Shift pressed before Ctrl still makes Ctrl + Z a redo; Ctrl + Y too.
  redoWithShift();
  EXPECT_EQ(undoSteps(), 1u);
  redo();
  EXPECT_EQ(saved(), both);
  // Outside the editor the keys do nothing.
  g.stateManager->state = "started";
  g.balls.clear();
  undo();
  EXPECT_EQ(undoSteps(), 2u);
  EXPECT_EQ(saved(), both);
}

// ---------------------------------------------------------------- what a step is

TEST_F(EditorHistoryTest, ANewChangeAfterAnUndoDropsTheRedoSteps) {
  startWith(kThree);
  const std::string start = saved();
  clickAt(100, 100, 2);   // erase
  h.tap(KEY_SPACE);       // reverse
  h.step();
  undo();
  EXPECT_EQ(redoSteps(), 1u);
  at(140, 100);           // drag the last brick
  press();
  moveBy(0, 50);
  release();
  const std::string dragged = saved();
  EXPECT_EQ(redoSteps(), 0u);
  redo();                 // the reverse is gone for good
  EXPECT_EQ(saved(), dragged);
  undo();
  undo();
  EXPECT_EQ(saved(), start);
  undo();
  EXPECT_EQ(saved(), start);
}

// Each drag is one step however many frames it moved things: a grabbed
// brick, the selection, a capsule taken out of one brick into another.
TEST_F(EditorHistoryTest, ADragIsOneChange) {
  struct Case {
    const char* what;
    float x, y;            // where the left button goes down
    bool selectFirst;
  } cases[] = {
      {"brick", 140, 100, false},
      {"selection", 100, 100, true},
      {"capsule", 120, 111, false},   // just below the 20 x 20 brick, on its capsule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startWith(kThree);
    createBrick(g, {.shapeId = 1, .x = 300, .y = 300});   // where the capsule goes
    if (c.selectFirst) rectangle(85, 85, 125, 115);
    const std::string before = saved();
    const size_t steps = undoSteps();
    at(c.x, c.y);
    press();
    for (int i = 0; i < 6; ++i) moveBy(30, 32);
    release();
    const std::string after = saved();
    ASSERT_NE(after, before);
    EXPECT_EQ(undoSteps(), steps + 1);
    undo();
    EXPECT_EQ(saved(), before);
    redo();
    EXPECT_EQ(saved(), after);
    deselectAll(g);
  }
}

TEST_F(EditorHistoryTest, ARightButtonSweepOverThreeBricksIsUndoneInThreeSteps) {
  startWith(kThree);
  std::vector<std::string> states{saved()};
  at(100, 100);
  press(2);
  states.push_back(saved());
  for (int i = 0; i < 2; ++i) {
    moveBy(20, 0);
    states.push_back(saved());
  }
  release(2);
  ASSERT_TRUE(g.bricks.isEmpty());
  ASSERT_EQ(undoSteps(), 3u);
  for (int i = 2; i >= 0; --i) {
    undo();
    EXPECT_EQ(saved(), states[static_cast<size_t>(i)]) << "after undo " << 3 - i;
    EXPECT_EQ(g.bricks.count(), 3u - static_cast<size_t>(i));
  }
  for (int i = 1; i <= 3; ++i) {
    redo();
    EXPECT_EQ(saved(), states[static_cast<size_t>(i)]);
  }
}

TEST_F(EditorHistoryTest, UndoOfLBringsBackTheLevelBeforeTheLoad) {
  startWith(kThree);
  h.writeFile("default.lvl", "4,300.000000,300.000000,10,20,30,1.00000000,1,7,1,0\r\n");
  clickAt(100, 100, 2);          // an edit not saved
  rectangle(105, 85, 150, 110);  // and a selection
  const std::string edited = saved();
  const std::vector<std::string> selected = lines(e.selectionlist);
  h.tap(KEY_L);
  h.step();
  const std::string loaded = saved();
  ASSERT_EQ(g.bricks.count(), 1u);
  undo();
  EXPECT_EQ(saved(), edited);
  EXPECT_EQ(lines(e.selectionlist), selected);
  EXPECT_EQ(g.poweruplist.count(), 1u);   // the capsule of the brick at 120
  redo();
  EXPECT_EQ(saved(), loaded);
  EXPECT_TRUE(e.selectionlist.isEmpty());
}

// The selection is not a change, but a step puts it back as it was.
TEST_F(EditorHistoryTest, UndoPutsBackWhichBricksAndCapsulesWereSelected) {
  startWith(kThree);
  rectangle(90, 90, 130, 110);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  const std::string before = saved();
  ctrl(KEY_X);
  ASSERT_TRUE(e.selectionlist.isEmpty());
  clickAt(300, 300);   // deselecting nothing, but a click on empty space
  undo();
  EXPECT_EQ(saved(), before);
  ASSERT_EQ(e.selectionlist.count(), 2u);
  for (const auto& b : e.selectionlist) EXPECT_EQ(b->selected, 1);
  ASSERT_EQ(g.poweruplist.count(), 1u);
  EXPECT_EQ(g.poweruplist.first()->highlighted, 1);
  EXPECT_EQ(e.clipboardlist.count(), 2u);   // the clipboard is not part of the level
  // The restored bricks are the level's own: a second cut takes them again.
  ctrl(KEY_X);
  EXPECT_EQ(g.bricks.count(), 1u);
  EXPECT_TRUE(g.poweruplist.isEmpty());
}

// ---------------------------------------------------------------- what the pointer carries

TEST_F(EditorHistoryTest, AStampStaysCarriedUntilAnUndoTakesItsBrickAway) {
  startWith(kThree);
  const std::string start = saved();
  clickAt(688, 300);   // the 20 x 20 shape: a stamp brick in the level
  ASSERT_EQ(e.placing, 1);
  std::shared_ptr<TBrick> stamp = e.heldBrick;
  clickAt(300, 300);   // lays one
  clickAt(340, 300);   // and another
  const size_t laid = g.bricks.count();
  nowhere();
  undo();
  EXPECT_EQ(g.bricks.count(), laid - 1);
  EXPECT_EQ(e.heldBrick, stamp);   // still carried, and still laying
  clickAt(380, 300);
  EXPECT_EQ(g.bricks.count(), laid);
  nowhere();
  undo();
  undo();
  undo();   // the stamp's own brick goes: nothing is carried any more
  EXPECT_EQ(saved(), start);
  EXPECT_FALSE(e.heldBrick);
  EXPECT_EQ(e.placing, 0);
  clickAt(300, 300);   // a plain click on empty space, no stamp laid
  clickAt(300, 300, 2);
  EXPECT_EQ(saved(), start);
  redo();   // the stamp brick comes back as a brick of the level, not carried
  EXPECT_EQ(g.bricks.count(), 4u);
  EXPECT_FALSE(e.heldBrick);
}

// Ctrl + Z with the button still held: the drag ends where it is as its own
// change, which the undo takes back; the brick is let go, and the button
// held on does nothing until it is released.
TEST_F(EditorHistoryTest, AnUndoDuringADragEndsItAndTakesItBack) {
  startWith(kThree);
  const std::string start = saved();
  auto b = g.bricks.last();
  at(140, 100);
  press();
  moveBy(40, 40);
  moveBy(40, 40);
  ASSERT_FLOAT_EQ(b->x, 220);
  undo();
  EXPECT_EQ(saved(), start);
  EXPECT_FALSE(e.heldBrick);
  moveBy(40, 40);
  EXPECT_FLOAT_EQ(b->x, 140);
  release();
  press();   // the mouse works again (a rectangle here, on empty space)
  release();
  EXPECT_EQ(saved(), start);
  redo();
  EXPECT_FLOAT_EQ(b->x, 220);
  // The right button held over a brick the undo brings back does not erase
  // it again.
  at(100, 100);
  press(2);
  ASSERT_EQ(g.bricks.count(), 2u);
  undo();
  h.step(3);
  EXPECT_EQ(g.bricks.count(), 3u);
  release(2);
}

// A key change in the middle of a drag splits it: what the drag moved so
// far, the key's change, and the rest of the drag are three steps.
TEST_F(EditorHistoryTest, AChangeInTheMiddleOfADragSplitsIt) {
  startWith(kThree);
  const std::string start = saved();
  at(140, 100);
  press();
  moveBy(0, 50);
  moveBy(0, 50);
  h.tap(KEY_SPACE);
  h.step();
  ASSERT_EQ(undoSteps(), 2u);
  const std::string reversed = saved();
  moveBy(0, 50);
  release();
  ASSERT_EQ(undoSteps(), 3u);
  undo();
  EXPECT_EQ(saved(), reversed);
  undo();   // the brick half way, in the old order
  const std::string halfway = saved();
  EXPECT_NE(halfway, start);
  EXPECT_NE(halfway, reversed);
  EXPECT_FLOAT_EQ(g.bricks.last()->y, 200);
  undo();
  EXPECT_EQ(saved(), start);
}

// ---------------------------------------------------------------- across play, and the bound

// Test play breaks bricks and lets capsules fall; back in the editor, an
// undo brings the level back as it was before the last change.
TEST_F(EditorHistoryTest, TheHistoryIsKeptAcrossTestPlay) {
  startWith(kThree);
  const std::string start = saved();
  clickAt(100, 100, 2);
  const std::string edited = saved();
  TBall::create(g, 10, 400, 400);   // a ball in play, so that no life is lost meanwhile
  h.tap(KEY_E);
  ASSERT_TRUE(h.stepUntil("started"));
  auto struck = g.bricks.first();   // the one with two hits and a capsule
  struck->hit();
  struck->hit();
  ASSERT_EQ(g.bricks.count(), 1u);
  ASSERT_EQ(g.poweruplist.first()->falling, 1);
  h.tap(KEY_E);
  ASSERT_TRUE(h.stepUntil("edit"));
  EXPECT_EQ(undoSteps(), 1u);
  undo();
  EXPECT_EQ(saved(), start);
  ASSERT_EQ(g.poweruplist.count(), 1u);
  EXPECT_EQ(g.poweruplist.first()->falling, 0);
  EXPECT_EQ(g.bricks.toVector().at(1)->powerUp, g.poweruplist.first());
  redo();
  EXPECT_EQ(saved(), edited);
}

// Beyond its byte budget the history drops its oldest changes, never one
// that can be redone, keeping at least the last 500; what is left still
// undoes and redoes exactly.
TEST_F(EditorHistoryTest, AtLeastTheLast500ChangesAreKept) {
  startWith(kThree);
  auto b = g.bricks.first();
  std::vector<std::string> states;
  for (int i = 0; i < 600; ++i) {
    states.push_back(saved());
    moveBrick(g, *b, static_cast<float>(200 + i % 300), static_cast<float>(100 + i / 300));
  }
  states.push_back(saved());
  EXPECT_EQ(undoSteps(), 600u);
  // 550 undone: the 50 that can still be undone go, the 550 to redo stay.
  for (int i = 0; i < 550; ++i) ASSERT_TRUE(undoChange(g));
  e.history.setByteBudget(1);
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_EQ(redoSteps(), 550u);
  while (redoChange(g)) {}
  EXPECT_EQ(saved(), states[600]);
  // A new change: now the oldest go down to the last 500.
  moveBrick(g, *b, 10, 10);
  EXPECT_EQ(undoSteps(), LevelHistory::kKeptChanges);
  ASSERT_TRUE(undoChange(g));
  EXPECT_EQ(saved(), states[600]);
  for (size_t i = 1; i < LevelHistory::kKeptChanges; ++i) ASSERT_TRUE(undoChange(g));
  EXPECT_FALSE(undoChange(g));
  EXPECT_EQ(saved(), states[601 - LevelHistory::kKeptChanges]);
}

// ---------------------------------------------------------------- a long session

// A designer's long session with every kind of change, made with the mouse
// and the keys: each change's save before and after is recorded; then every
// change is undone, each save checked byte for byte, and redone again.
TEST_F(EditorHistoryTest, ALongRandomSessionUndoesAndRedoesByteForByte) {
  std::mt19937 rng(20260815);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };

  // The starting level: shapes, colours, alpha, hits and capsules of every
  // sort, inside x 50..600 and y 60..520 (the margins stay empty, for
  // rectangles to start in).
  std::vector<BrickDef> start;
  for (int i = 0; i < 24; ++i)
    start.push_back({.shapeId = pick(1, 6), .x = static_cast<float>(pick(50, 600)),
                     .y = static_cast<float>(pick(60, 520)), .red = pick(0, 255), .green = pick(0, 255),
                     .blue = pick(0, 255), .alpha = static_cast<float>(pick(1, 8)) / 8, .hits = pick(0, 3),
                     .powerUpKind = chance(40) ? pick(1, 13) : 0, .id = i + 1});
  startWith(formatLevel(start));
  h.writeFile("default.lvl", formatLevel(start));

  enum Kind {
    TakeShapeStamp, LayStamp, TakeCapsuleStamp, UseCapsuleStamp, PutStampAway, EraseBrick, EraseCapsule, Sweep,
    DragBrick, DragCapsule, DragSelection, EraseSelection, Cut, Paste, Duplicate, Reverse, Load, kKinds
  };
  const char* const names[kKinds] = {"take shape stamp", "lay stamp", "take capsule stamp", "use capsule stamp",
                                     "put stamp away", "erase brick", "erase capsule", "sweep", "drag brick",
                                     "drag capsule", "drag selection", "erase selection", "cut", "paste",
                                     "duplicate", "reverse", "load"};

  // The bricks the field tools reach (a stamp saved while it was over the
  // side panel comes back there with a load).
  auto levelBricks = [&] {
    std::vector<std::shared_ptr<TBrick>> v;
    for (const TList<TBrick>* list : {&g.bricks, &e.selectionlist})
      for (const auto& b : *list)
        if (b->x > 30 && b->x < 620 && b->y > 40 && b->y < 530) v.push_back(b);
    return v;
  };
  auto inside = [&](const TBrick& b) {
    const int hw = std::max(0, static_cast<int>(b.width) / 2 - 1), hh = std::max(0, static_cast<int>(b.height) / 2 - 1);
    return std::pair<float, float>(b.x + static_cast<float>(pick(-hw, hw)), b.y + static_cast<float>(pick(-hh, hh)));
  };
  auto anySpot = [&] { return std::pair<float, float>(static_cast<float>(pick(50, 600)), static_cast<float>(pick(60, 520))); };
  // Pointer motion that keeps (x, y) inside the field's inner area.
  auto dragTo = [&](float fromX, float fromY, float toX, float toY) {
    const int frames = pick(1, 4);
    int dx = static_cast<int>(toX - fromX), dy = static_cast<int>(toY - fromY);
    for (int i = 0; i < frames; ++i) {
      const int sx = dx / (frames - i), sy = dy / (frames - i);
      moveBy(sx, sy);
      dx -= sx;
      dy -= sy;
    }
  };
  auto selectSome = [&] {
    // From the left or top margin (empty), across some of the level.
    const bool left = chance(50);
    const int x1 = left ? pick(5, 20) : pick(40, 600), y1 = left ? pick(40, 520) : pick(22, 34);
    const int x2 = pick(60, 620), y2 = pick(60, 530);
    if (chance(20)) h.press(KEY_LSHIFT);
    rectangle(x1, y1, x2, y2);
    h.release(KEY_LSHIFT);
    h.step();
  };
  auto selectionBox = [&](float& x0, float& y0, float& x1, float& y1) {
    x0 = y0 = 1e9f;
    x1 = y1 = -1e9f;
    for (const auto& b : e.selectionlist) {
      x0 = std::min(x0, b->x);
      y0 = std::min(y0, b->y);
      x1 = std::max(x1, b->x);
      y1 = std::max(y1, b->y);
    }
  };

  struct Step {
    Kind kind;
    size_t changes;
    std::string before, after;
  };
  std::vector<Step> steps;
  std::map<int, int> made;
  for (int attempt = 0; steps.size() < 1000 && attempt < 20000; ++attempt) {
    const size_t count = g.bricks.count() + e.selectionlist.count();
    Kind kind;
    if (e.placing) {
      // A stamp carried: the left button lays, the right puts it away.
      const Kind lay = e.heldBrick ? LayStamp : UseCapsuleStamp;
      const Kind whilePlacing[] = {lay, lay, lay, PutStampAway, PutStampAway, TakeCapsuleStamp, Paste, Reverse, Load};
      kind = whilePlacing[pick(0, 8)];
      if (count > 70 && (kind == LayStamp || kind == Paste)) kind = PutStampAway;
    } else {
      const Kind free[] = {TakeShapeStamp, TakeCapsuleStamp, EraseBrick, EraseCapsule, Sweep, DragBrick, DragCapsule,
                           DragSelection, EraseSelection, Cut, Paste, Duplicate, Reverse, Load};
      kind = free[pick(0, 13)];
      if (count > 70 && (kind == TakeShapeStamp || kind == Paste || kind == Duplicate))
        kind = chance(50) ? Sweep : EraseSelection;
      if (count < 6 && (kind == Sweep || kind == Cut || kind == EraseSelection)) kind = Load;
    }

    // What comes before the change: the selection it needs, or now and then
    // a selection, a deselection or a save of default.lvl for later loads.
    // None of it is a change (the field's margins, where rectangles start,
    // stay empty).
    const size_t preludeStart = undoSteps();
    if (!e.placing) {
      if (kind == DragSelection || kind == EraseSelection || kind == Cut || kind == Duplicate) {
        selectSome();
      } else if (kind == EraseBrick || kind == Sweep || kind == DragBrick || kind == DragCapsule) {
        // No selection: the right button takes the brick under it, the left
        // grabs one brick (a selection dragged is DragSelection's, kept
        // inside the field's inner area).
        clickAt(10, 300);
      } else if (chance(25)) {
        selectSome();
      } else if (chance(10)) {
        clickAt(10, 300);
      }
    }
    if (chance(8)) {
      h.tap(KEY_S);
      h.step();
    }
    const std::vector<std::shared_ptr<TBrick>> bricks = levelBricks();
    std::vector<std::shared_ptr<TPowerUp>> capsules;
    for (const auto& c : g.poweruplist)
      if (c->x > 30 && c->x < 620 && c->y > 40 && c->y < 530) capsules.push_back(c);
    float px = 0, py = 0;   // where the change is made
    switch (kind) {
      case TakeShapeStamp: {
        static const int shapes[6][2] = {{668, 300}, {688, 300}, {718, 300}, {758, 300}, {668, 340}, {688, 340}};
        const int s = pick(0, 5);
        if (chance(50)) clickAt(static_cast<float>(655 + 16 * pick(0, 8) + 7), static_cast<float>(chance(50) ? 107 : 123));
        if (chance(50)) {   // the opacity knob, somewhere along its track
          const TSliderKnob& k = editorControls(g).colorSliders.at(3).knob;
          at(708 + k.offset, 170);
          press();
          moveBy(static_cast<int>(static_cast<float>(pick(-50, 50)) - k.offset), 0);
          release();
        }
        px = static_cast<float>(shapes[s][0]);
        py = static_cast<float>(shapes[s][1]);
        break;
      }
      case TakeCapsuleStamp: {
        const int k = pick(0, 12);
        px = static_cast<float>(663 + 25 * (k % 6));
        py = static_cast<float>(33 + 25 * (k / 6));
        break;
      }
      case LayStamp:
      case PutStampAway:
        std::tie(px, py) = anySpot();
        break;
      case UseCapsuleStamp:
        if (!bricks.empty() && chance(70)) std::tie(px, py) = inside(*bricks[static_cast<size_t>(pick(0, static_cast<int>(bricks.size()) - 1))]);
        else std::tie(px, py) = anySpot();
        break;
      case EraseBrick:
      case Sweep:
      case DragBrick:
        if (bricks.empty()) continue;
        std::tie(px, py) = inside(*bricks[static_cast<size_t>(pick(0, static_cast<int>(bricks.size()) - 1))]);
        break;
      case EraseCapsule:
      case DragCapsule: {
        if (capsules.empty()) continue;
        const auto& c = capsules[static_cast<size_t>(pick(0, static_cast<int>(capsules.size()) - 1))];
        px = c->x + static_cast<float>(pick(-11, 11));
        py = c->y + static_cast<float>(pick(-11, 11));
        break;
      }
      case DragSelection:
      case EraseSelection: {
        const auto& first = e.selectionlist.first();
        if (!first || first->x < 30 || first->x > 620 || first->y < 40 || first->y > 530) continue;
        std::tie(px, py) = inside(*first);
        break;
      }
      default:
        std::tie(px, py) = anySpot();
        break;
    }
    at(px, py);
    h.step();   // a carried stamp comes along
    ASSERT_EQ(undoSteps(), preludeStart) << "the lead-up to a " << names[kind] << " changed the level";
    Step st{kind, undoSteps(), saved(), ""};
    switch (kind) {
      case TakeShapeStamp:
      case TakeCapsuleStamp:
      case LayStamp:
      case UseCapsuleStamp:
        press();
        release();
        break;
      case PutStampAway:
      case EraseBrick:
      case EraseCapsule:
      case EraseSelection:
        press(2);
        release(2);
        break;
      case Sweep: {
        press(2);
        auto [tx, ty] = anySpot();
        const int frames = pick(2, 5);
        for (int i = 0; i < frames; ++i)
          moveBy(static_cast<int>((tx - px) / static_cast<float>(frames)), static_cast<int>((ty - py) / static_cast<float>(frames)));
        release(2);
        break;
      }
      case DragBrick:
      case DragCapsule: {
        press();
        float tx, ty;
        if (kind == DragCapsule && !bricks.empty() && chance(60)) {
          const auto& target = bricks[static_cast<size_t>(pick(0, static_cast<int>(bricks.size()) - 1))];
          tx = target->x;
          ty = target->y;
        } else {
          std::tie(tx, ty) = anySpot();
        }
        dragTo(px, py, tx, ty);
        release();
        break;
      }
      case DragSelection: {
        float x0, y0, x1, y1;
        selectionBox(x0, y0, x1, y1);
        // A move that keeps every selected brick inside the inner area (or
        // none, for a selection wider than that).
        const int dx = x1 - x0 > 550 ? 0 : pick(static_cast<int>(50 - x0), static_cast<int>(600 - x1));
        const int dy = y1 - y0 > 460 ? 0 : pick(static_cast<int>(60 - y0), static_cast<int>(520 - y1));
        press();
        dragTo(px, py, px + static_cast<float>(dx), py + static_cast<float>(dy));
        release();
        break;
      }
      case Cut: ctrl(KEY_X); break;
      case Paste: ctrl(KEY_V); break;
      case Duplicate: ctrl(KEY_D); break;
      case Reverse:
        h.tap(KEY_SPACE);
        h.step();
        break;
      case Load:
        h.tap(KEY_L);
        h.step();
        break;
      case kKinds: break;
    }
    st.changes = undoSteps() - st.changes;
    if (st.changes == 0) continue;   // nothing under the pointer, nothing in the clipboard...
    st.after = saved();
    ++made[kind];
    steps.push_back(std::move(st));
  }
  ASSERT_EQ(steps.size(), 1000u);
  for (int k = 0; k < kKinds; ++k) EXPECT_GT(made[k], 0) << "no change of the kind " << names[k];

  nowhere();
  h.step();
  for (size_t i = steps.size(); i-- > 0;) {
    for (size_t n = 0; n < steps[i].changes; ++n) undo();
    ASSERT_EQ(saved(), steps[i].before) << "undoing step " << i << " (" << names[steps[i].kind] << ")";
  }
  EXPECT_EQ(undoSteps(), 0u);
  for (size_t i = 0; i < steps.size(); ++i) {
    for (size_t n = 0; n < steps[i].changes; ++n) {
      if (n % 2) redoWithShift();
      else redo();
    }
    ASSERT_EQ(saved(), steps[i].after) << "redoing step " << i << " (" << names[steps[i].kind] << ")";
  }
  EXPECT_EQ(redoSteps(), 0u);
}

}  // namespace
