// A fixture for the editor's tests: the "edit" state over an empty level,
// with helpers that move the pointer and press buttons as a player does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/brick.h"
#include "harness.h"
#include "level/editor_state.h"
#include "level/level.h"
#include "level/level_edits.h"

namespace harness {

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emptyPlayField(g);
    g.balls.clear();
    g.stateManager->state = "edit";
    g.pointer->hidden = 0;
    g.nextBrickId = 1;   // ids from 1, as in a loaded level
    at(400, 300);
    h.step();   // the first editor frame builds the controls
    // Told already that a brick lies out of play, so that the window saying
    // so does not take the mouse from tests laying bricks there; the tests
    // of that window clear this.
    e.toldOutOfPlay = 1;
  }

  std::shared_ptr<TBrick> brick(int shape, float x, float y, int kind = 0) {
    return createBrick(g, {.shapeId = shape, .x = x, .y = y, .powerUpKind = kind});
  }
  // The pointer is put at (x, y) for the next frame, without motion.
  void at(float x, float y) {
    g.pointer->x = x;
    g.pointer->y = y;
  }
  void press(int button = 1) {
    h.mouseDown(button);
    h.step();
  }
  void release(int button = 1) {
    h.mouseUp(button);
    h.step();
  }
  // Moves the pointer as the mouse does, one frame.
  void moveBy(int dx, int dy) {
    h.moveMouse(dx, dy);
    h.step();
  }
  void clickAt(float x, float y, int button = 1) {
    at(x, y);
    press(button);
    release(button);
  }
  void rectangle(int x1, int y1, int x2, int y2) {
    at(static_cast<float>(x1), static_cast<float>(y1));
    press();
    moveBy(x2 - x1, y2 - y1);
    release();
  }
  // Left Ctrl + key, as a player types it: Control first, the key held for
  // a frame, Control released last.
  void ctrl(int key) {
    h.press(media::KEY_LCONTROL);
    h.press(key);
    h.step();
    h.release(key);
    h.release(media::KEY_LCONTROL);
    h.step();
  }
  std::vector<int> ids(const TList<TBrick>& list) {
    std::vector<int> v;
    for (const auto& b : list) v.push_back(b->id);
    return v;
  }
  std::vector<std::string> lines(const TList<TBrick>& list) {
    std::vector<std::string> v;
    for (const auto& b : list) v.push_back(formatBrickLine(*b));
    return v;
  }

  Harness h;
  Game& g = h.g();
  EditorState& e = *g.editor;
};

}  // namespace harness
