// The HUD bar and the top layer (notification veil and pointer).
#include <cmath>

#include "app/game_flow.h"
#include "ui/hud.h"
#include "harness.h"
#include "menu/main_menu.h"
#include "ui/widgets.h"

using harness::Harness;
using namespace media;

// Every time on screen reads M:SS.ss: two digits of seconds, cut (not
// rounded) after two decimals, so 59.999 s never shows as a minute.
TEST(Hud, TimesReadAsMinutesAndTwoDigitSeconds) {
  // Each case pairs a time in seconds with the clock text it must give; the minute part has no
  // upper width, so 6000.5 s reads 100:00.50.
  struct Case { float t; const char* clock; } cases[] = {
      {65.0f, "1:05.00"}, {12.345f, "0:12.34"}, {0.0f, "0:00.00"}, {188.25f, "3:08.25"},
      {0.833f, "0:00.83"}, {9.999f, "0:09.99"}, {59.999f, "0:59.99"}, {125.5f, "2:05.50"},
      {3600.0f, "60:00.00"}, {6000.5f, "100:00.50"},
      // Just past a minute the remainder would print in exponent form.
      {60.0000076f, "1:00.00"}, {120.000015f, "2:00.00"}, {60.0001f, "1:00.00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(formatClock(c.t), c.clock) << c.t;
    // formatPlayTime splits the same text into minutes and seconds, so joined with a colon it must
    // equal formatClock for every case.
    auto [m, s] = formatPlayTime(c.t);
    EXPECT_EQ(m + ":" + s, c.clock) << c.t;
  }
}

TEST(Hud, FormatPlayTimeSurvivesValuesNoClockReaches) {
  // NaN, a negative time, a huge value and infinity are checked only for a non-empty minute part
  // and seconds with no exponent, not for exact text.
  for (float t : {std::nanf(""), -5.0f, 1e30f, INFINITY}) {
    auto [m, s] = formatPlayTime(t);
    EXPECT_FALSE(m.empty());
    EXPECT_EQ(s.find('e'), std::string::npos) << s;
  }
}

TEST(Hud, BarShowsScoreTimeAndLivesInBlackWithWhiteWalls) {
  Harness h;
  startGame(h.g());
  h.step();
  // Each bar text's expected x; every one is also checked at y 0, black (channel sum 0) and font
  // size 14.
  struct Want { const char* text; float x; } wants[] = {
      {"Score: 0", 10}, {"Time: 0:00.00", 450}, {"Lives: 10", 700}};
  for (const auto& w : wants) {
    const DrawCmd* c = h.findText(w.text);
    ASSERT_TRUE(c) << w.text;
    EXPECT_FLOAT_EQ(c->x, w.x);
    EXPECT_FLOAT_EQ(c->y, 0);
    EXPECT_EQ(c->r + c->g + c->b, 0);
    EXPECT_EQ(c->fontSize, 14);
  }
  EXPECT_EQ(h.imagesDrawn("topbar.png"), 1);
  int walls = 0;
  for (const auto& c : h.lastFrame()) {
    if (c.op != DrawOp::Line) continue;
    // Lines with x and w both 0 or both 799 are taken as the left and right walls; each must have
    // y 20, h 600 and be white (channel sum 3 * 255), and exactly two are found.
    if ((c.x == 0 && c.w == 0) || (c.x == 799 && c.w == 799)) {
      EXPECT_FLOAT_EQ(c.y, 20);
      EXPECT_FLOAT_EQ(c.h, 600);
      EXPECT_EQ(c.r + c.g + c.b, 3 * 255);
      ++walls;
    }
  }
  EXPECT_EQ(walls, 2);

  // The record is changed directly; the next frame must show it, with 65 s reading 1:05.00.
  h.g().playerRecord->time = 65;
  h.g().playerRecord->score = 340;
  h.step();
  EXPECT_TRUE(h.hasText("Time: 1:05.00"));
  EXPECT_TRUE(h.hasText("Score: 340"));
}

TEST(Hud, DebugOverlayListsTheInternals) {
  Harness h;
  startGame(h.g());
  h.m().clearScreen();
  drawDebugOverlay(h.g());
  std::vector<std::string> texts;
  for (const auto& c : h.m().frameRecord())
    if (c.op == DrawOp::Text) texts.push_back(c.text);
  // The assert keeps the indexing in range: the overlay's first text is the power-up list count
  // and its fourth the temp list count.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "poweruplist : 0");
  EXPECT_EQ(texts[3], "templist : 0");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "y: 558.000000"), texts.end());
}

TEST(Hud, NotificationIsDrawnOverAVeilWithThePointerOnTop) {
  Harness h;
  enterMenu(h.g());
  h.step(2);
  // Space in the menu leads to the "Connect failed:" notification; one more step gives a frame
  // drawn with it shown.
  h.tap(KEY_SPACE);
  h.step();
  ASSERT_EQ(h.g().notificationWindow->visible, 1);
  h.step();
  const auto& f = h.lastFrame();
  int veil = -1, title = -1, okLabel = -1, menuEntry = -1;
  for (int i = 0; i < static_cast<int>(f.size()); ++i) {
    const DrawCmd& c = f[i];
    // The veil is a full-screen 800x600 rect at half alpha with red 0; the indices keep the order
    // of drawing.
    if (c.op == DrawOp::Rect && c.w == 800 && c.h == 600 && c.alpha == 0.5f && c.r == 0) veil = i;
    if (c.op == DrawOp::Text && c.text == "Connect failed:") title = i;
    if (c.op == DrawOp::Text && c.text == "OK") okLabel = i;
    if (c.op == DrawOp::Text && c.text == "Time Attack") menuEntry = i;
  }
  ASSERT_GE(veil, 0);
  // Draw order: the menu entry under the veil, then the window's title, then its OK label, and the
  // pointer image last of all.
  EXPECT_LT(menuEntry, veil);
  EXPECT_LT(veil, title);
  EXPECT_LT(title, okLabel);
  EXPECT_TRUE(h.hasText("Server unresponsive."));
  EXPECT_NE(f.back().path().find("mouse.png"), std::string::npos);
}

TEST(Hud, OkClosesTheNotificationAndTheClickReachesNothingBelow) {
  Harness h;
  enterMenu(h.g());
  h.step(2);
  h.tap(KEY_SPACE);
  h.step(2);
  // OK sits over the "Time Attack" entry: the click belongs to the window.
  h.clickAt(400, 334);
  h.step();
  EXPECT_EQ(h.g().notificationWindow->visible, 0);
  // After the window hides, two more frames show the state is still the menu, so the click on OK
  // did not also choose the entry beneath it.
  h.step(2);
  EXPECT_EQ(h.state(), "menu");
  EXPECT_FALSE(h.hasText("Connect failed:"));
  // No half-alpha rect remains: the veil goes with the window.
  for (const auto& c : h.lastFrame()) EXPECT_FALSE(c.op == DrawOp::Rect && c.alpha == 0.5f);
}
