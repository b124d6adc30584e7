#include "ui/hud.h"

#include "core/config.h"
#include "core/game.h"
#include "core/score_record.h"
#include "game/ball.h"
#include "game/paddle.h"
#include "level/editor_state.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using media::fmtFloat;
using media::str;

std::pair<std::string, std::string> formatPlayTime(float t) {
  // The clock only grows, but a value no int can hold (or a NaN) must not
  // reach the conversion below.
  if (!(t >= 0)) t = 0;
  if (t > 2.0e9f) t = 2.0e9f;
  int minutes = static_cast<int>(t / 60);
  float s = t - static_cast<float>(minutes * 60);
  std::string text = fmtFloat(s);
  // Just past a full minute the remainder is tiny and "%#.9g" switches to
  // exponent form ("7.62939453e-06"), which cut after two decimals would read
  // as 7.62 seconds. Anything that small is 0.00.
  if (text.find('e') != std::string::npos) text = "0.00";
  // Cut (not round) after the second digit behind the point.
  size_t dot = text.find('.');
  if (dot != std::string::npos && text.size() > dot + 3) text.resize(dot + 3);
  // Two digits before the point, as on any stopwatch: "1:05.00", not "1:5.00".
  if (dot == 1) text.insert(0, "0");
  return {std::to_string(minutes), text};
}

std::string formatClock(float seconds) {
  auto [minutes, secs] = formatPlayTime(seconds);
  return minutes + ":" + secs;
}

void drawHud(Game& g) {
  media::Media& m = g.media;
  g.fontSet->setSize(14);
  m.drawImage(g.topbarImage, 400, 10);
  m.setColor(0, 0, 0);
  m.drawText("Score: " + str(g.playerRecord->score), 10, 0);
  m.drawText("Time: " + formatClock(g.playerRecord->time), 450, 0);
  m.drawText("Lives: " + str(g.playerRecord->lives), 700, 0);
  if (!g.hudCaption.empty() && !g.replaying) m.drawText(g.hudCaption, 180, 0);
  if (g.replaying) {
    m.setColor(170, 0, 0);
    m.drawText("REPLAY", 280, 0);
    m.setColor(0, 0, 0);
  }
  if (debugOverlay) drawDebugOverlay(g);
  m.setColor(255, 255, 255);
  m.drawLine(0, 20, 0, 600);
  m.drawLine(799, 20, 799, 600);
}

void drawDebugOverlay(Game& g) {
  media::Media& m = g.media;
  m.drawText("poweruplist : " + str(static_cast<int>(g.poweruplist.count())), 20, 40);
  const EditorState& e = *g.editor;
  m.drawText("selectionlist : " + str(static_cast<int>(e.selectionlist.count())), 20, 50);
  m.drawText("clipboardlist : " + str(static_cast<int>(e.clipboardlist.count())), 20, 60);
  m.drawText("templist : " + str(static_cast<int>(e.templist.count())), 20, 70);
  for (const auto& b : g.balls) {
    m.drawText("xvel: " + fmtFloat(b->xvel), 20, 200);
    m.drawText("yvel: " + fmtFloat(b->yvel), 20, 210);
    m.drawText("x: " + fmtFloat(b->x), 20, 220);
    m.drawText("y: " + fmtFloat(b->y), 20, 230);
    if (g.paddle) {
      m.drawText("xtravel: " + fmtFloat(g.paddle->xtravel), 20, 240);
      m.drawText("ytravel: " + fmtFloat(g.paddle->ytravel), 20, 250);
    }
    m.drawText("xvel: " + fmtFloat(b->xvel), 20, 90);
    m.drawText("yvel: " + fmtFloat(b->yvel), 20, 100);
    m.drawText("ballspeed: " + fmtFloat(b->ballspeed), 20, 110);
  }
  if (g.inState(states::started)) {
    m.drawText("sensitivity: " + fmtFloat(g.pointer->sensitivity), 20, 140);
    m.drawText("gravity: " + fmtFloat(g.gravity), 20, 130);
  }
}

void TTopLayer::draw() {
  media::Media& m = g_.media;
  TNotificationWindow& w = *g_.notificationWindow;
  if (w.visible) {
    m.setColor(0, 0, 0);
    m.setAlpha(0.5f);
    m.drawRect(0, 0, 800, 600);
    m.setAlpha(1);
    m.setColor(255, 255, 255);
    w.draw();
    w.update();  // closes it in the frame its OK button is clicked
  }
  g_.pointer->draw();
}
