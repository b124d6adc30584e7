// The SDL2 + OpenGL backend in a real window (run under Xvfb): what reaches
// the screen for each blend mode, placement, lines, text, and how window
// system events become the game's input events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/demo_scene.h"
#include "media/media.h"
#include "media/png_write.h"
#include "media/sdl/input_map.h"
#include "media/sdl/sdl_backend.h"

namespace {

struct Px {
  int r, g, b;
};

// The sound device pulls the mixer's output: with SDL's file-writing audio
// driver standing in for a sound card, a playing sound ends up in the file.
TEST(SdlAudio, DevicePullsTheMixer) {
  const std::string raw = ::testing::TempDir() + "sdl_audio_test.raw";
  std::remove(raw.c_str());
  const char* was = std::getenv("SDL_AUDIODRIVER");
  const std::string previous = was ? was : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  {
    media::Media m(media::makeSdlBackend());
    auto snd = std::make_shared<media::TSound>();
    snd->sampleRate = 44100;
    snd->channels = 1;
    snd->samples.assign(44100, 8000);
    m.playSound(snd);
    SDL_Delay(300);
  }
  if (was)
    setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr) << "the audio device was not opened";
  std::vector<int16_t> pcm(44100);
  size_t n = std::fread(pcm.data(), 2, pcm.size(), f);
  std::fclose(f);
  std::remove(raw.c_str());
  ASSERT_GT(n, 2048u);
  int loud = 0;
  for (size_t i = 0; i < n; ++i) loud += pcm[i] > 4000;
  EXPECT_GT(loud, 1000);
}

class WindowMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    media_ = new media::Media(media::makeSdlBackend());
    if (!demo::openDemoWindow(*media_)) {
      delete media_;
      media_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_NE(media_, nullptr) << "the window did not open";
    m().pumpEvents();  // whatever the window system sent on its own
  }

  static media::Media& m() { return *media_; }

  // Presents the frame drawn so far and reads the window back.
  void present(int w = 800, int h = 600) {
    m().flipScreen(0);
    pixels_ = m().backend().readFrame(w_, h_);
    ASSERT_EQ(w_, w);
    ASSERT_EQ(h_, h);
    ASSERT_EQ(pixels_.size(), static_cast<size_t>(w) * h * 4u);
  }
  // Gives the window another size and waits until it has it.
  void resize(int w, int h) {
    m().setWindowMode({false, w, h});
    for (int i = 0; i < 1000 && !(w_ == w && h_ == h); ++i) {
      m().pumpEvents();
      m().flipScreen(0);
      pixels_ = m().backend().readFrame(w_, h_);
      if (!(w_ == w && h_ == h)) SDL_Delay(5);
    }
    ASSERT_EQ(w_, w);
    ASSERT_EQ(h_, h);
  }
  Px at(int x, int y) const {
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * w_ + x) * 4];
    return Px{p[0], p[1], p[2]};
  }
  static bool near(Px a, Px b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
  }
  bool isBackground(int x, int y) const { return near(at(x, y), Px{100, 100, 100}, 1); }

  // Pushes window-system events and returns what the backend made of them.
  static std::vector<media::InputEvent> translate(std::vector<SDL_Event> events) {
    for (SDL_Event& e : events) SDL_PushEvent(&e);
    std::vector<media::InputEvent> out;
    m().backend().pollEvents(out);
    return out;
  }
  static SDL_Event key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
  }
  static SDL_Event windowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    return e;
  }

  static media::Media* media_;
  std::vector<uint8_t> pixels_;
  int w_ = 0, h_ = 0;
};

media::Media* WindowMedia::media_ = nullptr;

TEST_F(WindowMedia, DemoSceneBlendModesReachTheScreen) {
  demo::Scene scene;
  scene.load(m());
  scene.draw(m());
  present();
  if (const char* dir = std::getenv("SF_SCREENSHOT_DIR"))
    media::writePng(std::string(dir) + "/window_media_demo.png", pixels_, w_, h_);

  EXPECT_TRUE(isBackground(demo::kUntouchedX, demo::kUntouchedY));
  // Alpha: half of the red tint over the grey background.
  Px a = at(demo::kAlphaX, demo::kAlphaY);
  EXPECT_TRUE(near(a, Px{177, 50, 50}, 3)) << a.r << "," << a.g << "," << a.b;
  // Light adds half of the blue to the background.
  Px l = at(demo::kLightX, demo::kLightY);
  EXPECT_TRUE(near(l, Px{100, 100, 200}, 3)) << l.r << "," << l.g << "," << l.b;
  // Shade multiplies the background by the grey tint.
  Px s = at(demo::kShadeX, demo::kShadeY);
  EXPECT_TRUE(near(s, Px{50, 50, 50}, 2)) << s.r << "," << s.g << "," << s.b;
  // Mask: opaque checker cells drawn without blending, transparent ones not at all.
  const int cell = demo::kMaskX - demo::kSquareSize / 2 + 36;  // inside cell 4 (opaque)
  EXPECT_TRUE(near(at(cell, demo::kMaskY + 4), Px{0, 255, 0}, 0));
  EXPECT_TRUE(isBackground(cell + 8, demo::kMaskY + 4));
  // Solid ignores alpha entirely: the transparent cells show the tint too.
  const int solidCell = demo::kSolidX - demo::kSquareSize / 2 + 44;  // cell 5 (transparent)
  EXPECT_TRUE(near(at(solidCell, demo::kSolidY + 4), Px{255, 255, 0}, 0));

  // Text: plenty of pixels of the yellow tint inside the text box.
  int yellow = 0;
  for (int y = demo::kTextY; y < demo::kTextY + demo::kTextH; ++y)
    for (int x = demo::kTextX; x < demo::kTextX + demo::kTextW; ++x) {
      Px p = at(x, y);
      if (p.r > 200 && p.g > 180 && p.b < 90) ++yellow;
    }
  EXPECT_GT(yellow, 300);
  // Nothing of the text above its top-left corner.
  for (int x = demo::kTextX; x < demo::kTextX + demo::kTextW; ++x)
    ASSERT_TRUE(isBackground(x, demo::kTextY - 2)) << x;
}

TEST_F(WindowMedia, ImagesRectsAndLinesArePixelExact) {
  auto square = demo::makeImage(64, 64, false);
  m().clearScreen();
  m().setBlend(media::BLEND_SOLID);
  m().setColor(255, 0, 0);
  m().drawImage(square, 100, 100);  // handle 32,32: covers 68..131
  m().setColor(0, 0, 255);
  m().drawRect(200, 50, 30, 20);    // covers 200..229 x 50..69
  m().setColor(0, 255, 0);
  m().drawLine(300, 40, 400, 40);   // one row
  m().drawLine(450, 10, 450, 90);   // one column
  // Mask: the drawing alpha counts too; below one half nothing is drawn,
  // from one half on the pixel is drawn opaque.
  m().setBlend(media::BLEND_MASK);
  m().setColor(255, 0, 255);
  m().setAlpha(0.4f);
  m().drawRect(500, 50, 20, 20);
  m().setAlpha(0.6f);
  m().drawRect(540, 50, 20, 20);
  m().setAlpha(1);
  m().setBlend(media::BLEND_ALPHA);
  m().setColor(255, 255, 255);
  present();

  const Px red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0}, magenta{255, 0, 255};
  struct Probe { int x, y; bool drawn; Px c; } probes[] = {
      {68, 68, true, red},     {131, 131, true, red},   {67, 100, false, red},
      {132, 100, false, red},  {100, 67, false, red},   {100, 132, false, red},
      {200, 50, true, blue},   {229, 69, true, blue},   {230, 60, false, blue},
      {215, 70, false, blue},  {199, 60, false, blue},
      {350, 40, true, green},  {350, 39, false, green}, {350, 41, false, green},
      {450, 50, true, green},  {449, 50, false, green}, {451, 50, false, green},
      {510, 60, false, magenta}, {550, 60, true, magenta},
  };
  for (const Probe& p : probes) {
    if (p.drawn)
      EXPECT_TRUE(near(at(p.x, p.y), p.c, 0)) << p.x << "," << p.y;
    else
      EXPECT_TRUE(isBackground(p.x, p.y)) << p.x << "," << p.y;
  }
}

// What the renderer leaves out or reorders to save work must not show: a
// fill that covers the screen opaque hides what is under it and keeps its
// exact colour, a translucent one hides nothing; a line ends just before its
// end point; a drawing that overlaps one of another texture stays on top of
// it, while one that overlaps nothing may be drawn early.
TEST_F(WindowMedia, SavingWorkChangesNoPixel) {
  auto a = demo::makeImage(64, 64, false), b = demo::makeImage(64, 64, false);
  m().clearScreen();
  m().setColor(255, 255, 0);
  m().drawRect(0, 0, 100, 100);            // under the opaque fill: never seen
  m().setColor(10, 20, 30);
  m().drawRect(0, 0, 800, 600);            // the opaque fill
  m().setColor(255, 0, 0);
  m().drawImage(a, 132, 232);              // a: 100..163
  m().setColor(0, 0, 255);
  m().drawImage(b, 172, 232);              // b over a: 140..203
  m().setColor(255, 0, 0);
  m().drawImage(a, 212, 232);              // a again, over b: 180..243
  m().drawImage(a, 532, 232);              // a, over nothing: 500..563
  m().setColor(0, 255, 0);
  m().drawLine(300, 400, 400, 400);
  m().drawLine(450, 380, 450, 480);
  m().setColor(0, 0, 0);
  m().setAlpha(0.5f);
  m().drawRect(0, 500, 800, 100);          // translucent band over the fill
  m().drawRect(0, 0, 800, 600);            // a translucent full-screen fill
  m().setAlpha(1);
  m().setColor(255, 255, 255);
  present();

  const Px fill{5, 10, 15}, red{128, 0, 0}, blue{0, 0, 128}, green{0, 128, 0};
  struct Probe { int x, y; Px c; } probes[] = {
      {50, 50, fill},    {120, 250, red},   {150, 250, blue},  {190, 250, red},
      {230, 250, red},   {540, 250, red},   {520, 190, fill},
      {300, 400, green}, {399, 400, green}, {400, 400, fill},  {450, 380, green},
      {450, 479, green}, {450, 480, fill},  {50, 550, Px{3, 5, 8}},
  };
  for (const Probe& p : probes) {
    Px got = at(p.x, p.y);
    EXPECT_TRUE(near(got, p.c, 1)) << p.x << "," << p.y << ": " << got.r << "," << got.g << "," << got.b;
  }
}

// Where only what changed is drawn and shown, the picture after frames in
// which things move, appear, vanish, change places in the order, change
// their handle or their text must be the one a whole redraw gives. The
// redraw is forced as the window system forces it, by an expose.
TEST_F(WindowMedia, RedrawingOnlyTheChangesGivesTheWholePicture) {
  auto a = demo::makeImage(48, 48, false), b = demo::makeImage(40, 40, true);
  auto draw = [&](int k) {
    m().setImageHandle(b, 20, 20);  // each draw of b keeps the handle it had then
    m().clearScreen();
    m().setColor(30, 40, 50);
    m().drawRect(0, 0, 800, 600);
    m().setColor(200, 200, 200);
    m().drawText("score " + std::to_string(k * 137), 20, 20);
    for (int i = 0; i < 12; ++i) {  // balls moving each frame, a few far apart
      m().setColor(255, 40 * (i % 6), 0);
      m().drawImage(a, 60.0f + i * 61 + k * 3.5f, 100.0f + (i % 3) * 150 + k * 2.25f);
    }
    // Two that swap places in the order while overlapping.
    m().setColor(0, 0, 255);
    if (k % 2) m().drawImage(b, 300, 300);
    m().setColor(0, 255, 0);
    m().drawImage(a, 320, 310);
    m().setColor(0, 0, 255);
    if (!(k % 2)) m().drawImage(b, 300, 300);
    if (k % 3 == 0) {  // appears and vanishes
      m().setColor(255, 255, 0);
      m().setAlpha(0.5f);
      m().drawRect(500, 450, 90, 30);
      m().setAlpha(1);
    }
    m().setColor(255, 255, 255);
    m().setRotation(k * 17.0f);
    m().drawImage(b, 650, 500);
    m().setRotation(0);
    m().drawLine(100, 580, 100 + k * 9, 560);
    m().setImageHandle(b, static_cast<float>(k % 4), 0);  // same record, another place
    m().drawImage(b, 700, 60);
  };
  std::vector<uint8_t> partial;
  // At 1x, and in a resized window where the picture is scaled by 7/6 (its
  // rectangles with it) between bars left and right.
  for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1100, 700}}) {
    resize(w, h);
    for (int k = 0; k < 12; ++k) {
      draw(k);
      present(w, h);
      if (k % 4 != 3) continue;  // three frames drawn over each other, then compared
      partial = pixels_;
      translate({windowEvent(SDL_WINDOWEVENT_EXPOSED)});
      draw(k);
      present(w, h);
      size_t differing = 0, firstAt = 0;
      for (size_t i = 0; i < partial.size(); ++i)
        if (partial[i] != pixels_[i] && differing++ == 0) firstAt = i / 4;
      EXPECT_EQ(differing, 0u) << w << "x" << h << " frame " << k << ", first at " << firstAt % w << ","
                               << firstAt / w;
    }
  }
  resize(800, 600);
  m().setImageHandle(b, 0, 0);
}

// The picture and the pixel-exact collision test must agree on which way a
// rotation turns and in which order scale and rotation apply.
TEST_F(WindowMedia, RotationAndScaleMatchTheCollisionTest) {
  auto bar = demo::makeImage(80, 10, false);
  auto dot = demo::makeImage(1, 1, false);
  dot->handleX = dot->handleY = 0;
  const float rot = 30, sx = 1.5f, sy = 2.0f, cx = 400, cy = 300;
  m().clearScreen();
  m().setBlend(media::BLEND_SOLID);
  m().setColor(255, 255, 255);
  m().setRotation(rot);
  m().setScale(sx, sy);
  m().drawImage(bar, cx, cy);
  m().setRotation(0);
  m().setScale(1, 1);
  m().setBlend(media::BLEND_ALPHA);
  present();

  const double rad = rot * 3.14159265358979 / 180.0;
  int inside = 0, outside = 0;
  for (int y = 200; y < 400; y += 3)
    for (int x = 300; x < 500; x += 3) {
      // Pixel centre back into the bar's own (unscaled) coordinates.
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double lx = (dx * std::cos(rad) + dy * std::sin(rad)) / sx;
      double ly = (-dx * std::sin(rad) + dy * std::cos(rad)) / sy;
      double margin = std::min(std::fabs(std::fabs(lx) - 40), std::fabs(std::fabs(ly) - 5));
      if (margin < 1.5) continue;  // too close to an edge to call
      bool in = std::fabs(lx) < 40 && std::fabs(ly) < 5;
      in ? ++inside : ++outside;
      EXPECT_EQ(!isBackground(x, y), in) << x << "," << y;
      EXPECT_EQ(m().imagesCollide(bar, cx, cy, 0, rot, sx, sy, dot, x + 0.25f, y + 0.25f, 0, 0, 1, 1), in)
          << x << "," << y;
    }
  EXPECT_GT(inside, 50);
  EXPECT_GT(outside, 50);
}

TEST_F(WindowMedia, CloseButtonIsOnlyCounted) {
  const int before = m().closeRequests();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  SDL_Event close = windowEvent(SDL_WINDOWEVENT_CLOSE);
  SDL_PushEvent(&close);
  m().pumpEvents();
  EXPECT_EQ(m().closeRequests(), before + 2);
  // The window keeps working.
  m().clearScreen();
  present();
  EXPECT_TRUE(isBackground(400, 300));
}

TEST_F(WindowMedia, KeysBecomeVirtualKeyCodes) {
  struct Case { SDL_Scancode sc; SDL_Keycode sym; int vk; } cases[] = {
      {SDL_SCANCODE_A, SDLK_a, 65},           {SDL_SCANCODE_Z, SDLK_z, 90},
      {SDL_SCANCODE_0, SDLK_0, 48},           {SDL_SCANCODE_9, SDLK_9, 57},
      {SDL_SCANCODE_F1, SDLK_F1, 112},        {SDL_SCANCODE_F12, SDLK_F12, 123},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},     {SDL_SCANCODE_DOWN, SDLK_DOWN, 40},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 13}, {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 32},   {SDL_SCANCODE_TAB, SDLK_TAB, 9},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 8},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 162},  {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 163},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 160}, {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 161},
      {SDL_SCANCODE_LALT, SDLK_LALT, 164},    {SDL_SCANCODE_RALT, SDLK_RALT, 165},
      // A layout whose digit row types symbols still gives digit codes.
      {SDL_SCANCODE_1, SDLK_AMPERSAND, 49},
  };
  for (const Case& c : cases) {
    auto ev = translate({key(SDL_KEYDOWN, c.sc, c.sym), key(SDL_KEYDOWN, c.sc, c.sym, true),
                         key(SDL_KEYUP, c.sc, c.sym)});
    std::vector<media::InputEvent> keys;
    for (const auto& e : ev)
      if (e.type == media::InputEvent::KeyDown || e.type == media::InputEvent::KeyUp) keys.push_back(e);
    ASSERT_EQ(keys.size(), 3u) << c.vk;
    EXPECT_EQ(keys[0].type, media::InputEvent::KeyDown);
    EXPECT_EQ(keys[0].code, c.vk);
    EXPECT_FALSE(keys[0].repeat);
    EXPECT_TRUE(keys[1].repeat) << c.vk;
    EXPECT_EQ(keys[2].type, media::InputEvent::KeyUp);
    EXPECT_EQ(keys[2].code, c.vk);
  }

  // Through the Media object: one press counts once however long it repeats.
  m().flushKeys();
  translate({});
  SDL_Event down = key(SDL_KEYDOWN, SDL_SCANCODE_S, SDLK_s);
  SDL_Event again = key(SDL_KEYDOWN, SDL_SCANCODE_S, SDLK_s, true);
  SDL_PushEvent(&down);
  SDL_PushEvent(&again);
  EXPECT_EQ(m().keyHit(media::KEY_S), 1);
  EXPECT_EQ(m().keyDown(media::KEY_S), 1);
  SDL_Event up = key(SDL_KEYUP, SDL_SCANCODE_S, SDLK_s);
  SDL_PushEvent(&up);
  EXPECT_EQ(m().keyDown(media::KEY_S), 0);
}

TEST_F(WindowMedia, TypedCharactersAreLatin1) {
  m().flushKeys();
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // "a", e acute (in Latin-1), the euro sign (not in Latin-1: dropped), "Z".
  SDL_strlcpy(text.text.text, "a\xC3\xA9\xE2\x82\xAC" "Z", sizeof text.text.text);
  SDL_PushEvent(&text);
  SDL_Event bs = key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  SDL_Event ret = key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN);
  SDL_PushEvent(&bs);
  SDL_PushEvent(&ret);
  std::vector<int> got;
  for (int c = m().getChar(); c != 0; c = m().getChar()) got.push_back(c);
  EXPECT_EQ(got, (std::vector<int>{'a', 233, 'Z', 8, 13}));
  m().flushKeys();
}

TEST_F(WindowMedia, MouseAndWindowActivation) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 123;
  move.motion.y = 456;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_RIGHT;
  press.button.x = 130;
  press.button.y = 460;
  SDL_PushEvent(&move);
  EXPECT_EQ(m().mouseX(), 123);
  EXPECT_EQ(m().mouseY(), 456);
  SDL_PushEvent(&press);
  EXPECT_EQ(m().mouseHit(2), 1);
  EXPECT_EQ(m().mouseX(), 130);
  SDL_Event release = press;
  release.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&release);
  EXPECT_EQ(m().mouseDown(2), 0);

  // Minimising also takes the focus away: that is one suspension, not two.
  auto ev = translate({windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), windowEvent(SDL_WINDOWEVENT_MINIMIZED)});
  int suspends = 0;
  for (const auto& e : ev) suspends += e.type == media::InputEvent::Suspend;
  EXPECT_EQ(suspends, 1);
  ev = translate({windowEvent(SDL_WINDOWEVENT_RESTORED), windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED)});
  int resumes = 0;
  for (const auto& e : ev) resumes += e.type == media::InputEvent::Resume;
  EXPECT_EQ(resumes, 1);

  SDL_Event lost = windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  SDL_PushEvent(&lost);
  EXPECT_EQ(m().appSuspended(), 1);
  SDL_Event gained = windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  SDL_PushEvent(&gained);
  EXPECT_EQ(m().appSuspended(), 0);
}

// The wheel: positive away from the player, whichever way the system's
// "natural scrolling" reports it.
TEST_F(WindowMedia, WheelNotchesKeepTheirDirection) {
  auto wheel = [](int y, Uint32 direction) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    return e;
  };
  auto ev = translate({wheel(1, SDL_MOUSEWHEEL_NORMAL), wheel(-2, SDL_MOUSEWHEEL_NORMAL),
                       wheel(3, SDL_MOUSEWHEEL_FLIPPED), wheel(0, SDL_MOUSEWHEEL_NORMAL)});
  std::vector<int> notches;
  for (const auto& e : ev)
    if (e.type == media::InputEvent::Wheel) notches.push_back(e.code);
  EXPECT_EQ(notches, (std::vector<int>{1, -2, -3}));
  SDL_Event up = wheel(2, SDL_MOUSEWHEEL_NORMAL);
  SDL_PushEvent(&up);
  EXPECT_EQ(m().mouseWheel(), 2);
}

// The game warps the cursor back to the window centre every frame. Motion
// that the server handled before the warp's own echo reached us must still
// count, and the echo itself must not undo it.
TEST_F(WindowMedia, MotionArrivingAroundAWarpIsKept) {
  auto motion = [](int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  };
  m().moveMouse(400, 300);
  SDL_Delay(50);
  m().mouseX();  // swallow whatever the first warp produced

  m().moveMouse(400, 300);
  motion(400, 262);  // the player moved up 38 pixels ...
  motion(400, 300);  // ... and only then came the warp's echo
  EXPECT_EQ(m().mouseY(), 262);
  EXPECT_EQ(m().mouseX(), 400);
}

// A window of 1600 x 1300: the picture twice its size between black bars
// above and below, every game pixel a sharp square of 2 x 2 (no blur at a
// whole-number scale, text included).
TEST_F(WindowMedia, AResizedWindowShowsThePictureScaledBetweenBars) {
  resize(1600, 1300);
  m().clearScreen();
  m().setColor(30, 40, 50);
  m().drawRect(0, 0, 800, 600);
  m().setColor(255, 255, 255);
  m().drawRect(100, 100, 1, 1);
  m().setColor(255, 0, 0);
  m().drawRect(101, 100, 1, 1);
  auto img = demo::makeImage(48, 48, false);
  m().setColor(255, 255, 255);
  m().drawImage(img, 400, 300);
  m().drawText("Sharp", 600, 100);
  present(1600, 1300);
  EXPECT_TRUE(near(at(10, 10), Px{0, 0, 0}, 0));
  EXPECT_TRUE(near(at(1590, 1290), Px{0, 0, 0}, 0));
  EXPECT_TRUE(near(at(10, 50), Px{30, 40, 50}, 0));
  EXPECT_TRUE(near(at(10, 49), Px{0, 0, 0}, 0));
  for (int d = 0; d < 4; ++d) {
    const int dx = d % 2, dy = d / 2;
    EXPECT_TRUE(near(at(200 + dx, 250 + dy), Px{255, 255, 255}, 0));
    EXPECT_TRUE(near(at(202 + dx, 250 + dy), Px{255, 0, 0}, 0));
  }
  EXPECT_TRUE(near(at(199, 250), Px{30, 40, 50}, 0));
  EXPECT_TRUE(near(at(204, 251), Px{30, 40, 50}, 0));
  // Sharp: every window pixel of the picture equals the other three of its
  // game pixel's square.
  size_t blurred = 0;
  for (int y = 50; y < 1250; y += 2)
    for (int x = 0; x < 1600; x += 2) {
      const Px p = at(x, y);
      blurred += !near(at(x + 1, y), p, 0) || !near(at(x, y + 1), p, 0) || !near(at(x + 1, y + 1), p, 0);
    }
  EXPECT_EQ(blurred, 0u);
  resize(800, 600);
}

// The window's mouse events become the game's pixels before anything else
// sees them, a recording included: the same hand on the same spot of the
// picture gives the same events at every window size, clicks in the bars
// land on the picture's edge, and a slow hand in a scaled window (half a
// game pixel a frame at 2x) still moves the pointer although the game warps
// the cursor back every frame.
TEST(InputMapping, WindowPixelsBecomeGamePixelsAtEverySize) {
  const int sizes[][2] = {{800, 600}, {1600, 1200}, {1024, 768}, {1920, 1080}, {1600, 1300}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    media::sdl::View v{size[0], size[1], 0, 0, 1, {}, {}};
    v.picture = v.window = media::fitViewport(size[0], size[1], 800, 600);
    media::sdl::InputMapper mapper;
    std::vector<media::InputEvent> out;
    auto motion = [&](int wx, int wy) {
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.x = wx;
      e.motion.y = wy;
      out.clear();
      mapper.translate(e, &v, out);
    };
    auto warp = [&](int gx, int gy) {
      int wx = 0, wy = 0;
      media::gameToWindow(v.window, gx, gy, wx, wy);
      mapper.warped(gx, gy, wx, wy, SDL_GetTicks());
      motion(wx, wy);  // its echo
      EXPECT_TRUE(out.empty());
    };
    warp(400, 300);
    int wx = 0, wy = 0;
    media::gameToWindow(v.window, 438, 299, wx, wy);
    motion(wx, wy);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 438);
    EXPECT_EQ(out[0].y, 299);

    // A press in the bar left of the picture, or below it: on the edge.
    warp(400, 300);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = v.window.x / 2;
    press.button.y = size[1] - 1;
    out.clear();
    mapper.translate(press, &v, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[0].y, 599);

    // One window pixel a frame to the right, warped back each frame.
    int moved = 0;
    int cx = 0, cy = 0;
    media::gameToWindow(v.window, 400, 300, cx, cy);
    for (int frame = 0; frame < 8; ++frame) {
      warp(400, 300);
      motion(cx + 1, cy);
      if (!out.empty()) moved += out.back().x - 400;
    }
    EXPECT_EQ(moved, static_cast<int>(8 / v.window.scale)) << "scale " << v.window.scale;
  }
}

}  // namespace
