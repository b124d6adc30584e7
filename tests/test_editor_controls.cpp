// The editor's controls: the palettes' layout, the sliders and their knobs,
// the brush they set, the swatches and the fill button.
#include <cmath>
#include <string>
#include <vector>

#include "editor/controls.h"
#include "editor_fixture.h"
#include "game/powerup.h"
#include "level/editor_state.h"

using namespace media;

namespace {

class EditorControlsTest : public harness::EditorTest {
 protected:
  TEditorControls& c() { return editorControls(g); }
  TSliderKnob& knob(int channel) { return c().colorSliders.at(channel).knob; }
  // Presses on (x, y), moves the pointer by dx and lets go.
  void dragFrom(float x, float y, int dx) {
    at(x, y);
    press();
    moveBy(dx, 0);
    release();
  }
  // The shape palette's images as drawn in the last frame.
  std::vector<const DrawCmd*> paletteShapes() {
    std::vector<const DrawCmd*> v;
    for (const auto& cmd : h.lastFrame())
      if (cmd.op == DrawOp::Image && cmd.path().find("bricks\\") != std::string::npos && cmd.x >= 650)
        v.push_back(&cmd);
    return v;
  }
};

TEST_F(EditorControlsTest, ThePanelIsLaidOutOnItsFirstFrame) {
  brick(1, 20, 300);   // the shapes exist once a brick was ever made
  h.step();
  ASSERT_EQ(c().powerUpButtons.size(), 13u);
  const int xs[] = {663, 688, 713, 738, 763, 788};
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(c().powerUpButtons[i].x, xs[i % 6]) << i;
    // Half-size 25 x 25 buttons, the first row wholly below the 20-pixel top bar.
    EXPECT_EQ(c().powerUpButtons[i].y, 33 + 25 * (i / 6)) << i;
    EXPECT_EQ(c().powerUpButtons[i].kindId, i + 1);
  }
  struct Centre { int x, y; } shapes[] = {{668, 300}, {688, 300}, {718, 300}, {758, 300}, {668, 340}, {688, 340}};
  ASSERT_EQ(c().shapeButtons.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c().shapeButtons[i].x, shapes[i].x) << i;
    EXPECT_EQ(c().shapeButtons[i].y, shapes[i].y) << i;
  }
  ASSERT_EQ(c().colorSwatches.size(), 18u);
  const TColorSwatch& olive = c().colorSwatches[13];   // second row, column 4
  EXPECT_FLOAT_EQ(olive.left, 719);
  EXPECT_FLOAT_EQ(olive.top, 116);
  EXPECT_EQ(olive.red, 126);
  EXPECT_EQ(olive.green, 149);
  ASSERT_EQ(c().colorSliders.size(), 4u);
  EXPECT_FLOAT_EQ(knob(3).offset, 50);
  EXPECT_EQ(knob(3).knobKind, "opacity");
  EXPECT_EQ(h.imagesDrawn("text_palette.png"), 1);
  EXPECT_EQ(h.imagesDrawn("sliderbutton.png"), 4);
}

TEST_F(EditorControlsTest, KnobsSetTheBrushAndTheShapesShowIt) {
  brick(1, 20, 300);
  // Red fully left, on into the field (the value stays clamped), blue
  // fully right, green left in the middle.
  dragFrom(708, 140, -100);
  EXPECT_FLOAT_EQ(knob(0).offset, -50);
  EXPECT_FLOAT_EQ(knob(0).value, 0);
  dragFrom(708, 160, 91);
  h.step();
  EXPECT_EQ(static_cast<int>(e.brushRed), 0);
  EXPECT_EQ(static_cast<int>(e.brushGreen), 127);
  EXPECT_EQ(static_cast<int>(e.brushBlue), 255);
  for (const DrawCmd* s : paletteShapes()) {
    EXPECT_EQ(s->r, 0);
    EXPECT_EQ(s->g, 127);
    EXPECT_EQ(s->b, 255);
  }
  clickAt(718, 300);   // the 30 x 30 shape
  ASSERT_TRUE(e.heldBrick);
  EXPECT_EQ(formatBrickLine(*e.heldBrick).substr(0, 36), "3,718.000000,300.000000,0,127,255,1.");
  clickAt(300, 300, 2);   // the stamp is put away

  // The opacity knob at offset 0: half transparent.
  dragFrom(758, 170, -50);
  h.step();
  EXPECT_FLOAT_EQ(e.brushAlpha, 0.5f);
  ASSERT_EQ(paletteShapes().size(), 6u);
  for (const DrawCmd* s : paletteShapes()) EXPECT_FLOAT_EQ(s->alpha, 0.5f);
}

TEST_F(EditorControlsTest, AKnobIsGrabbedWithinThreePixelsAndOneAtATime) {
  struct Case { float dx, dy; bool grabbed; } cases[] = {
      {-3, -5, true}, {3, 5, true}, {-4, 0, false}, {4, 0, false}, {0, -6, false},
  };
  for (const auto& k : cases) {
    at(708 + k.dx, 140 + k.dy);
    press();
    EXPECT_EQ(knob(0).dragging, k.grabbed ? 1 : 0) << k.dx << ", " << k.dy;
    EXPECT_EQ(knob(1).dragging, 0) << "the green knob below";
    release();
    EXPECT_EQ(knob(0).dragging, 0);
    knob(0).offset = 0;
  }
}

TEST_F(EditorControlsTest, ASwatchStoresTheBrushAndGivesItBack) {
  setSlidersFromSwatch(g, 10, 20, 30, 0.5f);
  h.step();
  clickAt(678, 107, 2);   // the first row's column 1
  const TColorSwatch& s = c().colorSwatches[1];
  EXPECT_EQ(s.red, 10);
  EXPECT_EQ(s.green, 20);
  EXPECT_EQ(s.blue, 30);
  EXPECT_FLOAT_EQ(s.alpha, 0.5f);
  setSlidersFromSwatch(g, 200, 200, 200, 1.0f);
  h.step();
  clickAt(678, 107);
  EXPECT_NEAR(knob(0).offset, 10 * 0.39215687f - 50, 1e-4);
  EXPECT_NEAR(knob(0).offset, -46.08, 0.01);
  EXPECT_FLOAT_EQ(knob(3).offset, 0);
  h.step();
  EXPECT_FLOAT_EQ(e.brushRed, 10);
  EXPECT_FLOAT_EQ(e.brushGreen, 20);
  EXPECT_FLOAT_EQ(e.brushBlue, 30);
  EXPECT_FLOAT_EQ(e.brushAlpha, 0.5f);
  // A built-in swatch sets full opacity.
  clickAt(662, 123);   // white
  h.step();
  EXPECT_FLOAT_EQ(e.brushRed, 255);
  EXPECT_FLOAT_EQ(e.brushAlpha, 1.0f);
}

TEST_F(EditorControlsTest, TheFillButtonOnlyLogsItsLine) {
  brick(2, 100, 100);
  const std::string before = formatBrickLine(*g.bricks.first());
  clickAt(20, 580);
  at(20, 580);
  press();
  h.step(5);   // held: still one click
  release();
  EXPECT_EQ(h.countLog("omgz fill it!"), 2);
  EXPECT_EQ(formatBrickLine(*g.bricks.first()), before);
  EXPECT_EQ(g.bricks.count(), 1u);
}

}  // namespace
