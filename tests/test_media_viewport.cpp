// The picture's place in a window of any size, and window pixels back to the
// game's: the mapping every screen and the editor rely on when the window
// is scaled or full screen.
#include <gtest/gtest.h>

#include <cmath>

#include "media/viewport.h"

namespace {

using media::Viewport;

TEST(Viewport, FitsLargestPictureWithItsShapeCentred) {
  struct Case {
    int windowW, windowH;
    int x, y, w, h;
    float scale;
    bool whole;
  } cases[] = {
      {800, 600, 0, 0, 800, 600, 1, true},
      {1600, 1200, 0, 0, 1600, 1200, 2, true},
      {1024, 768, 0, 0, 1024, 768, 1.28f, false},
      {1920, 1080, 240, 0, 1440, 1080, 1.8f, false},   // bars left and right
      {800, 700, 0, 50, 800, 600, 1, true},             // bars above and below
      {1700, 1300, 0, 12, 1700, 1275, 2.125f, false},   // an odd pixel left over: the bar below gets it
      {1000, 700, 33, 0, 933, 700, 7.0f / 6, false},   // 933.3 pixels wide: rounded
      {0, 0, 0, 0, 800, 600, 1, true},                  // minimised: nothing to fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH));
    const Viewport v = media::fitViewport(c.windowW, c.windowH, 800, 600);
    EXPECT_EQ(v.x, c.x);
    EXPECT_EQ(v.y, c.y);
    EXPECT_EQ(v.w, c.w);
    EXPECT_EQ(v.h, c.h);
    EXPECT_FLOAT_EQ(v.scale, c.scale);
    EXPECT_EQ(v.wholeScale(), c.whole);
  }
}

TEST(Viewport, WindowPixelsMapToTheGamePixelTheyShowAndBarsClampToTheEdge) {
  struct Case {
    int windowW, windowH, wx, wy, gx, gy;
  } cases[] = {
      {1600, 1200, 0, 0, 0, 0},       {1600, 1200, 801, 601, 400, 300}, {1600, 1200, 1599, 1199, 799, 599},
      {1024, 768, 512, 384, 400, 300}, {1024, 768, 1023, 767, 799, 599},
      {1920, 1080, 10, 500, 0, 278},  // left bar
      {1920, 1080, 1900, 500, 799, 278},  // right bar
      {1920, 1080, 240, 0, 0, 0},     {1920, 1080, 1679, 1079, 799, 599},
      {800, 700, 400, 10, 400, 0},    // top bar
      {800, 700, 400, 690, 400, 599},  // bottom bar
      {800, 600, -30, 650, 0, 599},   // outside the window altogether
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + " at " + std::to_string(c.wx) + "," +
                 std::to_string(c.wy));
    const Viewport v = media::fitViewport(c.windowW, c.windowH, 800, 600);
    float gx = -1, gy = -1;
    media::windowToGame(v, c.wx, c.wy, gx, gy);
    EXPECT_EQ(static_cast<int>(std::floor(gx)), c.gx);
    EXPECT_EQ(static_cast<int>(std::floor(gy)), c.gy);
  }
}

// The game warps the pointer every frame: a warp to a game pixel must read
// back as that pixel at every size, or the pointer would creep.
TEST(Viewport, WarpsReadBackAsTheSameGamePixel) {
  const int sizes[][2] = {{800, 600}, {1600, 1200}, {1024, 768}, {1920, 1080}, {1366, 768}, {1700, 1300}, {640, 480}};
  for (const auto& s : sizes) {
    const Viewport v = media::fitViewport(s[0], s[1], 800, 600);
    // Below 1x several game pixels share a window pixel; only those shown
    // can come back.
    const int step = v.scale < 1 ? 5 : 1;
    for (int g = 0; g < 600; g += step) {
      int wx = 0, wy = 0;
      media::gameToWindow(v, g, g, wx, wy);
      float gx = 0, gy = 0;
      media::windowToGame(v, wx, wy, gx, gy);
      if (v.scale >= 1) {
        ASSERT_EQ(static_cast<int>(gx), g) << s[0] << "x" << s[1];
        ASSERT_EQ(static_cast<int>(gy), g) << s[0] << "x" << s[1];
      } else {
        ASSERT_NEAR(gx, g + 0.5f, 0.5f / v.scale) << s[0] << "x" << s[1];
      }
    }
  }
}

}  // namespace
