// Input state, frame pacing and the clock on the headless backend.
#include <gtest/gtest.h>

#include <memory>

#include "media/headless.h"
#include "media_fixture.h"
#include "media/media.h"

namespace {

using media::InputEvent;

class MediaInput : public HeadlessMediaTest {
 protected:
  void send(InputEvent::Type t, int code = 0, bool repeat = false) {
    InputEvent e{t};
    e.code = code;
    e.repeat = repeat;
    m->injectEvent(e);
  }
};

TEST_F(MediaInput, KeyHitCountsPressesOnce) {
  send(InputEvent::KeyDown, 27);
  EXPECT_EQ(m->keyHit(27), 1);
  EXPECT_EQ(m->keyHit(27), 0);
  EXPECT_EQ(m->keyDown(27), 1);
  // Auto-repeat and a second "down" of a held key add nothing.
  send(InputEvent::KeyDown, 27, true);
  send(InputEvent::KeyDown, 27);
  EXPECT_EQ(m->keyHit(27), 0);
  send(InputEvent::KeyUp, 27);
  EXPECT_EQ(m->keyDown(27), 0);
  send(InputEvent::KeyDown, 27);
  send(InputEvent::KeyUp, 27);
  send(InputEvent::KeyDown, 27);
  EXPECT_EQ(m->keyHit(27), 2);
  // Codes outside the table are ignored.
  send(InputEvent::KeyDown, 300);
  send(InputEvent::KeyDown, -1);
  EXPECT_EQ(m->keyHit(300), 0);
  EXPECT_EQ(m->keyDown(-1), 0);
}

TEST_F(MediaInput, KeyHeldAcrossFlushReadsUpUntilPressedAgain) {
  send(InputEvent::KeyDown, media::KEY_LEFT);
  send(InputEvent::Char, 'a');
  send(InputEvent::MouseDown, 1);
  m->flushKeys();
  EXPECT_EQ(m->keyDown(media::KEY_LEFT), 0);
  EXPECT_EQ(m->keyHit(media::KEY_LEFT), 0);
  EXPECT_EQ(m->getChar(), 0);
  send(InputEvent::KeyDown, media::KEY_LEFT, true);  // the held key repeats
  EXPECT_EQ(m->keyDown(media::KEY_LEFT), 0);
  EXPECT_EQ(m->keyHeld(media::KEY_LEFT), 1);         // but it is still held
  send(InputEvent::KeyUp, media::KEY_LEFT);
  EXPECT_EQ(m->keyHeld(media::KEY_LEFT), 0);
  send(InputEvent::KeyDown, media::KEY_LEFT);
  EXPECT_EQ(m->keyDown(media::KEY_LEFT), 1);
  EXPECT_EQ(m->keyHit(media::KEY_LEFT), 1);
  // Mouse buttons are not touched by flushKeys.
  EXPECT_EQ(m->mouseDown(1), 1);
  EXPECT_EQ(m->mouseHit(1), 1);
  EXPECT_EQ(m->mouseHit(1), 0);
}

TEST_F(MediaInput, MouseAndCharacters) {
  InputEvent mv{InputEvent::MouseMove};
  mv.x = 123;
  mv.y = 45;
  hb->queueEvent(mv);  // arrives through the backend's event queue
  EXPECT_EQ(m->mouseX(), 123);
  EXPECT_EQ(m->mouseY(), 45);
  m->moveMouse(400, 300);
  EXPECT_EQ(m->mouseX(), 400);
  EXPECT_EQ(hb->lastWarpX(), 400);
  EXPECT_EQ(hb->lastWarpY(), 300);
  send(InputEvent::MouseDown, 2);
  send(InputEvent::MouseUp, 2);
  send(InputEvent::MouseDown, 4);  // no such button
  EXPECT_EQ(m->mouseHit(2), 1);
  EXPECT_EQ(m->mouseDown(2), 0);
  EXPECT_EQ(m->mouseHit(4), 0);
  m->hideMouse();
  EXPECT_TRUE(hb->cursorHidden());

  for (int i = 0; i < 300; ++i) send(InputEvent::Char, 'a' + i % 26);
  int n = 0;
  int first = m->getChar();
  for (int c = first; c != 0; c = m->getChar()) ++n;
  EXPECT_EQ(first, 'a');
  EXPECT_EQ(n, 256);  // the queue holds 256; the rest is dropped
}

TEST_F(MediaInput, SuspendAndResumeDiscardInput) {
  send(InputEvent::KeyDown, media::KEY_SPACE);
  send(InputEvent::MouseDown, 1);
  send(InputEvent::Char, 'x');
  send(InputEvent::Suspend);
  EXPECT_EQ(m->appSuspended(), 1);
  EXPECT_EQ(m->keyDown(media::KEY_SPACE), 0);
  EXPECT_EQ(m->keyHeld(media::KEY_SPACE), 0);
  EXPECT_EQ(m->mouseDown(1), 0);
  send(InputEvent::KeyDown, media::KEY_RETURN);
  send(InputEvent::Resume);
  EXPECT_EQ(m->appSuspended(), 0);
  EXPECT_EQ(m->keyHit(media::KEY_SPACE), 0);
  EXPECT_EQ(m->keyHit(media::KEY_RETURN), 0);
  EXPECT_EQ(m->mouseHit(1), 0);
  EXPECT_EQ(m->getChar(), 0);
  // The close button is only counted.
  send(InputEvent::CloseRequest);
  EXPECT_EQ(m->closeRequests(), 1);
}

TEST_F(MediaInput, WheelNotchesAddUpUntilRead) {
  send(InputEvent::Wheel, 2);
  send(InputEvent::Wheel, -5);
  EXPECT_EQ(m->mouseWheel(), -3);
  EXPECT_EQ(m->mouseWheel(), 0);
  // Not a key: the frame's flush leaves it; a suspension drops it.
  send(InputEvent::Wheel, 1);
  m->flushKeys();
  EXPECT_EQ(m->mouseWheel(), 1);
  send(InputEvent::Wheel, 4);
  send(InputEvent::Suspend);
  send(InputEvent::Resume);
  EXPECT_EQ(m->mouseWheel(), 0);
  // Absurd counts from a backend cannot overflow the sum.
  for (int i = 0; i < 3000; ++i) send(InputEvent::Wheel, 2147483647);
  EXPECT_EQ(m->mouseWheel(), 1000000);
}

// ---------------------------------------------------------------- pacing
TEST_F(MediaInput, SixtyPacedFramesTakeOneSecond) {
  ASSERT_TRUE(m->openGraphics(800, 600, 0, 60, 0));
  EXPECT_EQ(hb->windowDepth(), 0);
  m->flipScreen(-1);  // the first present starts the schedule
  const uint32_t start = m->millisecs();
  for (int i = 0; i < 60; ++i) {
    m->clearScreen();
    m->flipScreen(-1);
  }
  EXPECT_NEAR(static_cast<double>(m->millisecs() - start), 1000.0, 1.0);
  // Ten seconds later the schedule is still exact: no drift.
  for (int i = 0; i < 600; ++i) m->flipScreen(-1);
  EXPECT_NEAR(static_cast<double>(m->millisecs() - start), 11000.0, 1.0);
  EXPECT_EQ(hb->presents(), 661u);
}

TEST_F(MediaInput, SlowFramesAreNotCaughtUp) {
  m->openGraphics(800, 600, 0, 60, 0);
  m->flipScreen(-1);
  hb->advance(100);  // one frame took 100 ms
  uint32_t t0 = m->millisecs();
  m->flipScreen(-1);
  EXPECT_EQ(m->millisecs(), t0);  // late: presented at once
  m->flipScreen(-1);
  EXPECT_GE(m->millisecs() - t0, 16u);  // then the normal period again
  EXPECT_LE(m->millisecs() - t0, 17u);
  // An unpaced present never waits.
  t0 = m->millisecs();
  m->flipScreen(0);
  EXPECT_EQ(m->millisecs(), t0);
}

// A display whose vertical sync runs at the requested rate paces the
// presents itself: the paced present then never sleeps on top of it.
TEST(MediaPacing, VsyncPacedPresentDoesNotSleep) {
  struct VsyncBackend : media::HeadlessBackend {
    bool presentWaitsForVsync() const override { return true; }
  };
  auto b = std::make_unique<VsyncBackend>();
  VsyncBackend* vb = b.get();
  media::Media m(std::move(b));
  ASSERT_TRUE(m.openGraphics(800, 600, 32, 60, 0));
  const uint32_t t0 = m.millisecs();
  for (int i = 0; i < 10; ++i) m.flipScreen(-1);
  EXPECT_EQ(m.millisecs(), t0);
  EXPECT_EQ(vb->presents(), 10u);
}

TEST_F(MediaInput, FullScreenDepthAndTimeAndRandom) {
  m->setWindowTitle("Shardfall v0.66 alpha");
  ASSERT_TRUE(m->openGraphics(800, 600, 16, 60, 0));
  EXPECT_EQ(hb->windowDepth(), 32);
  EXPECT_EQ(hb->title(), "Shardfall v0.66 alpha");
  uint32_t t = m->millisecs();
  m->delay(250);
  EXPECT_EQ(m->millisecs() - t, 250u);
  m->seedRnd(7);
  bool seen[4] = {};
  for (int i = 0; i < 400; ++i) {
    int v = m->randInt(1, 3);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 3);
    seen[v] = true;
    float f = m->randFloat(0.5f, 1.5f);
    ASSERT_GE(f, 0.5f);
    ASSERT_LT(f, 1.5f);
  }
  EXPECT_TRUE(seen[1] && seen[2] && seen[3]);
  m->seedRnd(7);
  int a = m->randInt(0, 1000000);
  m->seedRnd(7);
  EXPECT_EQ(m->randInt(0, 1000000), a);
  EXPECT_EQ(m->randInt(5, 5), 5);
}

TEST_F(MediaInput, LogRecordsRecentLines) {
  m->logLine("sending stuff");
  ASSERT_FALSE(m->logRecord().empty());
  EXPECT_EQ(m->logRecord().back(), "sending stuff");
  for (int i = 0; i < 10000; ++i) m->logLine("line " + std::to_string(i));
  EXPECT_LE(m->logRecord().size(), 4096u);  // bounded
  EXPECT_EQ(m->logRecord().back(), "line 9999");
}

// F11 and Alt+Enter switch full screen before anything else sees the keys:
// neither the game (Enter in a text field would press its button) nor a
// recording. Alt counts while it is held, across pumps, as a player holds it.
TEST_F(MediaInput, WindowKeysSwitchFullScreenAndReachNobody) {
  struct Seen : media::Tap {
    std::vector<InputEvent> events;
    void pumped(std::vector<InputEvent>& e) override { events.insert(events.end(), e.begin(), e.end()); }
    Files files() const override { return Files::Pass; }
    void fileOp(media::FileOp&) override {}
  } tap;
  m->setTap(&tap);
  auto pump = [&](std::initializer_list<std::pair<InputEvent::Type, int>> evs) {
    for (auto [t, code] : evs) {
      InputEvent e{t};
      e.code = code;
      hb->queueEvent(e);
    }
    m->pumpEvents();
  };
  constexpr int kF11 = 122, kAlt = 164;
  const media::WindowMode windowed = m->windowMode();
  ASSERT_FALSE(windowed.fullscreen);

  pump({{InputEvent::KeyDown, kF11}, {InputEvent::KeyUp, kF11}});
  EXPECT_TRUE(m->windowMode().fullscreen);
  EXPECT_EQ(m->windowMode().width, windowed.width);
  EXPECT_EQ(m->keyHit(kF11), 0);

  pump({{InputEvent::KeyDown, kAlt}});
  pump({{InputEvent::KeyDown, media::KEY_RETURN}, {InputEvent::Char, 13}});
  EXPECT_FALSE(m->windowMode().fullscreen);
  pump({{InputEvent::KeyUp, media::KEY_RETURN}, {InputEvent::KeyUp, kAlt}});
  EXPECT_EQ(m->keyHit(media::KEY_RETURN), 0);
  EXPECT_EQ(m->getChar(), 0);
  EXPECT_EQ(m->keyHit(kAlt), 1);   // Alt itself is the game's as ever
  for (const InputEvent& e : tap.events) {
    EXPECT_NE(e.code, kF11);
    EXPECT_FALSE(e.type != InputEvent::KeyUp && e.code == media::KEY_RETURN);
  }

  // Alt let go: Enter is the game's again.
  pump({{InputEvent::KeyDown, media::KEY_RETURN}, {InputEvent::Char, 13}});
  EXPECT_FALSE(m->windowMode().fullscreen);
  EXPECT_EQ(m->keyHit(media::KEY_RETURN), 1);
  EXPECT_EQ(m->getChar(), 13);
  m->setTap(nullptr);
}

}  // namespace
