// The pixels a frame's drawing covers, as the frame-cost benchmark reports
// them: every layer counts, and what lies off the view does not.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/frame_stats.h"

using media::DrawCmd;
using media::DrawOp;

namespace {

DrawCmd rect(float x, float y, float w, float h) {
  DrawCmd c;
  c.op = DrawOp::Rect;
  c.x = x, c.y = y, c.w = w, c.h = h;
  return c;
}

}  // namespace

TEST(FrameStats, CoveredPixelsCountEveryLayerOnTheView) {
  auto img = std::make_shared<media::TImage>();
  img->width = 20, img->height = 10, img->handleX = 10, img->handleY = 5;
  DrawCmd image;
  image.op = DrawOp::Image;
  image.image = img;
  image.x = 100, image.y = 100;
  DrawCmd scaled = image;
  scaled.scaleX = 2, scaled.scaleY = -1;  // a mirrored image covers as much
  DrawCmd turned = image;
  turned.rotation = 45, turned.x = -500;  // rotated: its area, wherever it is
  DrawCmd line;
  line.op = DrawOp::Line;
  line.x = 10, line.y = 10, line.w = 10, line.h = 40;
  DrawCmd clear;
  clear.op = DrawOp::Clear;
  struct Case {
    const char* what;
    std::vector<DrawCmd> frame;
    double pixels;
  } cases[] = {
      {"a clear covers the view", {clear}, 800.0 * 600},
      {"a fill over the clear counts again", {clear, rect(0, 0, 800, 600)}, 2 * 800.0 * 600},
      {"a rectangle half off the view", {rect(-10, 590, 20, 20)}, 10 * 10},
      {"a rectangle wholly off the view", {rect(900, 0, 50, 50)}, 0},
      {"an image around its handle", {image}, 200},
      {"a scaled image", {scaled}, 400},
      {"a rotated image", {turned}, 200},
      {"a line", {line}, 31},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(media::coveredPixels(c.frame, 800, 600), c.pixels) << c.what;
}
