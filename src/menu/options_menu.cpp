/*
 * Draws and runs the Options screen one frame at a time: each row pairs a label with a control,
 * and any change to the shared settings is applied, logged and stored at once through
 * settingChanged. openOptions builds the screen's state, and updateOptionsScreenFrame calls it
 * when that state does not exist yet. The server field's text is checked whenever it changes, but
 * it is only taken on Enter or when leaving. The volume slider keeps its drag state in
 * TOptionsScreen and saves once, on release. Rows the command line fixed show the value in effect,
 * greyed, with a note naming what fixed it.
 */
#include "menu/options_menu.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/game.h"
#include "game/soundbank.h"
#include "menu/main_menu.h"
#include "menu/settings.h"
#include "online/server_client.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace L = optionsLayout;

namespace {

// A row's name on the left, its text's middle at y.
void rowLabel(Game& g, const std::string& text, float y) {
  g.media.setColor(255, 255, 255);
  g.media.drawText(text, 175, y - 8);
}

// A grey line under a row: why it cannot be changed, or a hint.
void rowNote(Game& g, const std::string& text, float y, int r = 170, int gr = 170, int b = 190) {
  if (text.empty()) return;
  // The note is cut to 450 wide in the smaller font, and afterwards the size and colour go back to
  // 14 and white, which the labels after it are drawn in.
  g.fontSet->setSize(12);
  g.media.setColor(r, gr, b);
  g.media.drawText(fitText(g, text, 450), 175, y + 10);
  g.fontSet->setSize(14);
  g.media.setColor(255, 255, 255);
}

// An on/off switch in a small panel; true when clicked. A fixed switch
// shows its value greyed and takes no clicks.
bool onOffSwitch(Game& g, bool on, float y, bool fixed) {
  media::Media& m = g.media;
  drawMenuPanel(m, L::switchX - 30, y - 10, 60, 20);
  auto b = newButton(g, {.x = L::switchX, .y = y, .width = 60, .height = 20, .label = on ? "On" : "Off",
                         .active = fixed ? 0 : 1, .noRect = 1, .inactiveGrey = 120});
  // An inactive (fixed) switch is not updated, so the pointer neither lights nor presses it.
  if (b->active) b->update();
  if (b->hover) drawButtonHighlight(m, *b);
  b->draw();
  return b->clicked != 0;
}

// The window size after (w, h) in the offered list, round again after the
// largest; a size set by hand goes on to the next larger one offered.
void nextWindowSize(int& w, int& h) {
  constexpr size_t n = std::size(windowSizes);
  size_t next = 0;
  // An exact match wins and wraps from the last entry back to the first; otherwise a size with a
  // larger area is remembered, and with none larger the index stays 0, the first size.
  for (size_t i = 0; i < n; ++i) {
    if (windowSizes[i][0] == w && windowSizes[i][1] == h) {
      next = (i + 1) % n;
      break;
    }
    // Areas are multiplied as long long so that a large width times height cannot overflow int.
    if (next == 0 && static_cast<long long>(windowSizes[i][0]) * windowSizes[i][1] > static_cast<long long>(w) * h)
      next = i;
  }
  w = windowSizes[next][0];
  h = windowSizes[next][1];
}

bool sizeButton(Game& g, int w, int h, float y) {
  media::Media& m = g.media;
  drawMenuPanel(m, L::sizeX - L::sizeWidth / 2, y - 10, L::sizeWidth, 20);
  auto b = newButton(g, {.x = L::sizeX, .y = y, .width = static_cast<int>(L::sizeWidth), .height = 20,
                         .label = std::to_string(w) + " x " + std::to_string(h), .noRect = 1});
  b->update();
  if (b->hover) drawButtonHighlight(m, *b);
  b->draw();
  return b->clicked != 0;
}

std::string fixedNote(const std::string& by) {
  if (by == "--record" || by == "--replay") return "Set so while a game is recorded or replayed (" + by + ").";
  return "Set by " + by + " for this run.";
}

// The typed address, when it differs from the one in use: looked up and,
// when found, put to work and saved; otherwise its error stays on screen.
void takeServer(Game& g, TOptionsScreen& o) {
  TSettings& s = *g.settings;
  // Returns early when the server is fixed, when the text is unchanged, or when serverRow already
  // found an error in it, so a known-bad address is not looked up again.
  if (!s.serverFixedBy.empty() || o.serverField->text == s.server || !o.serverError.empty()) return;
  uint32_t ip = 0;
  int port = 0;
  std::string error;
  if (!parseServerAddress(o.serverField->text, ip, port, error)) {
    o.serverError = error;
    return;
  }
  // Only a successful parse replaces the saved text and points the client at the new ip and port;
  // a failure leaves the server in use as it was.
  s.server = o.serverField->text;
  g.serverClient->serverIp = ip;
  g.serverClient->serverPort = port;
  g.logLine("options: server " + s.server);
  storeSettings(g);
}

void settingChanged(Game& g, const std::string& what) {
  std::string error;
  // applySettings puts the settings to work before they are logged and stored; its error text is
  // not used here.
  applySettings(g, error);
  g.logLine("options: " + what);
  storeSettings(g);
}

int volumeAt(float x) {
  // The track runs from 400 to 580: x = 490 gives t = 0.5 and a volume of 50, x = 445 gives 25,
  // and x = 350 is clamped to 0.
  const float t = (x - L::sliderLeft) / (L::sliderRight - L::sliderLeft);
  return static_cast<int>(std::lround(std::clamp(t, 0.0f, 1.0f) * 100));
}

void volumeSlider(Game& g, TOptionsScreen& o) {
  media::Media& m = g.media;
  TSettings& s = *g.settings;
  const TPointer& p = *g.pointer;
  const float y = L::volumeY;
  const int before = s.volume;
  // The grab zone is the track widened by 8 px at each end and 10 px above and below it; the
  // volume at the grab is kept so that release can tell whether anything changed.
  if (p.leftClicked && p.x > L::sliderLeft - 8 && p.x < L::sliderRight + 8 && p.y > y - 10 && p.y < y + 10) {
    o.dragging = true;
    o.volumeAtGrab = s.volume;
  }
  if (o.dragging) s.volume = volumeAt(p.x);
  if (s.volume != before) {
    // With sound off, the mixer gets 0 while the slider's value still moves and is kept.
    m.mixer().setVolume(s.sound ? static_cast<float>(s.volume) / 100.0f : 0.0f);
    // Heard as it moves, a few times a second rather than every frame.
    const uint32_t now = m.millisecs();
    // A lastSample of 0 means none has played yet, so a clock reading of 0 is stored as 1. With a
    // pop at 1000 ms, one at 1100 is skipped (100 < 120) and one at 1120 plays; the unsigned
    // subtraction also survives the clock wrapping.
    if (o.lastSample == 0 || now - o.lastSample >= 120) {
      g.sounds->play("pop", 1.0f);
      o.lastSample = now == 0 ? 1 : now;
    }
  }
  // Let go: saved once, not at every step of the way.
  if (o.dragging && !m.mouseDown(1)) {
    o.dragging = false;
    if (s.volume != o.volumeAtGrab) settingChanged(g, "sound volume " + std::to_string(s.volume) + " %");
  }

  const float w = L::sliderRight - L::sliderLeft;
  // At volume 50 the knob sits at 400 + 180 * 0.5 = 490: the filled part spans 400 to 490 and the
  // knob rectangle spans 486 to 494.
  const float at = L::sliderLeft + w * static_cast<float>(s.volume) / 100.0f;
  m.setColor(60, 60, 90);
  m.drawRect(L::sliderLeft, y - 2, w, 4);
  m.setColor(150, 170, 230);
  m.drawRect(L::sliderLeft, y - 2, at - L::sliderLeft, 4);
  m.setColor(o.dragging ? 255 : 220, o.dragging ? 255 : 220, 240);
  m.drawRect(at - 4, y - 8, 8, 16);
  m.setColor(s.sound ? 255 : 140, s.sound ? 255 : 140, s.sound ? 255 : 140);
  m.drawText(std::to_string(s.volume) + " %", L::sliderRight + 16, y - 8);
  m.setColor(255, 255, 255);
}

void serverRow(Game& g, TOptionsScreen& o) {
  media::Media& m = g.media;
  TSettings& s = *g.settings;
  const float y = L::serverY;
  drawMenuPanel(m, L::serverLeft, y - 11, L::serverWidth, 22);
  TTextField& f = *o.serverField;
  f.draw();
  // The check runs only when the text differs from the last checked text, and the old error is
  // cleared first, so a corrected address shows no stale message.
  if (f.text != o.checkedText) {
    o.checkedText = f.text;
    o.serverError.clear();
    checkServerAddress(f.text, o.serverError);
  }
  if (f.focused && media::toInt(g.lastCharCode) == 13) takeServer(g, o);
  // Only one note shows, in this order: why the row is fixed, then the address error in red, then
  // the Enter hint while the typed text differs from the saved one.
  if (!s.serverFixedBy.empty()) rowNote(g, fixedNote(s.serverFixedBy), y + 4);
  else if (!o.serverError.empty()) rowNote(g, o.serverError, y + 4, 255, 120, 120);
  else if (f.text != s.server) rowNote(g, "Press Enter to use this server.", y + 4);
}

}  // namespace

void openOptions(Game& g) {
  // The screen's state is made once and then kept; each opening resets the field, the error and
  // the drag, but not lastSample.
  if (!g.optionsScreen) g.optionsScreen = std::make_unique<TOptionsScreen>();
  g.sounds->loadSounds();   // the volume's sample
  TOptionsScreen& o = *g.optionsScreen;
  const TSettings& s = *g.settings;
  const bool fixed = !s.serverFixedBy.empty();
  // A fixed server shows the address in use, not the saved one it overrides.
  const std::string shown = fixed ? media::dottedIP(g.serverClient->serverIp) + ":" +
                                        std::to_string(g.serverClient->serverPort)
                                  : s.server;
  o.serverField = newTextField(g, {.x = L::serverLeft, .y = L::serverY - 9, .width = static_cast<int>(L::serverWidth),
                                   .height = 20, .text = shown, .focusable = fixed ? 0 : 1,
                                   .textGrey = fixed ? 140 : 255});
  // Input that would make the text longer than 64 characters is refused.
  o.serverField->accepts = [](const std::string& t) { return t.size() <= 64; };
  // Marking the starting text as already checked keeps it from being checked on the first frame.
  o.checkedText = shown;
  o.serverError.clear();
  o.dragging = false;
  g.stateManager->state = std::string(states::options);
}

bool updateOptionsScreenFrame(Game& g) {
  if (!g.optionsScreen) openOptions(g);
  media::Media& m = g.media;
  TOptionsScreen& o = *g.optionsScreen;
  TSettings& s = *g.settings;
  drawMenuScreenTop(g, "Options");

  drawMenuPanel(m, 150, 165, 500, 350);

  rowLabel(g, "Sound effects", L::soundY);
  if (onOffSwitch(g, s.sound, L::soundY, false)) {
    s.sound = !s.sound;
    settingChanged(g, std::string("sound ") + (s.sound ? "on" : "off"));
    if (s.sound) g.sounds->play("pop", 1.0f);
  }
  rowLabel(g, "Volume", L::volumeY);
  volumeSlider(g, o);

  rowLabel(g, "Game server", L::serverY);
  serverRow(g, o);

  rowLabel(g, "Online highscores", L::highscoresY);
  const bool hsFixed = !s.highscoresFixedBy.empty();
  // While fixed, the switch shows the value in effect for this run, and the saved setting is left
  // as it is.
  if (onOffSwitch(g, hsFixed ? g.highscoresEnabled != 0 : s.highscores, L::highscoresY, hsFixed)) {
    s.highscores = !s.highscores;
    settingChanged(g, std::string("online highscores ") + (s.highscores ? "on" : "off"));
  }
  if (hsFixed) rowNote(g, fixedNote(s.highscoresFixedBy), L::highscoresY);

  rowLabel(g, "Slow motion on the right button", L::slowMotionY);
  const bool smFixed = !s.slowMotionFixedBy.empty();
  if (onOffSwitch(g, smFixed ? g.slowMotionOnRightButton : s.slowMotion, L::slowMotionY, smFixed)) {
    s.slowMotion = !s.slowMotion;
    settingChanged(g, std::string("slow motion ") + (s.slowMotion ? "on" : "off"));
  }
  if (smFixed) rowNote(g, fixedNote(s.slowMotionFixedBy), L::slowMotionY);

  rowLabel(g, "Full screen", L::fullscreenY);
  if (onOffSwitch(g, s.fullscreen, L::fullscreenY, false)) {
    s.fullscreen = !s.fullscreen;
    settingChanged(g, std::string("full screen ") + (s.fullscreen ? "on" : "off"));
  }
  rowNote(g, "F11 or Alt+Enter switches it at any time.", L::fullscreenY);
  rowLabel(g, "Window size", L::windowSizeY);
  // Each click steps to the next offered size, and the new size is saved at once, even in full
  // screen.
  if (sizeButton(g, s.windowW, s.windowH, L::windowSizeY)) {
    nextWindowSize(s.windowW, s.windowH);
    settingChanged(g, "window size " + std::to_string(s.windowW) + " x " + std::to_string(s.windowH));
  }
  if (s.fullscreen) rowNote(g, "The window's size when not full screen.", L::windowSizeY);

  // Leaving takes a typed address that Enter never took, and clears the drag so the slider is not
  // still held on the next visit.
  if (!drawBackButton(g)) return false;
  takeServer(g, o);
  o.dragging = false;
  return true;
}
