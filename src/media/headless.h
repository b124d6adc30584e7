// A backend without window or sound device, for tests and batch runs. Its
// clock is virtual: it only moves when the game sleeps (paced presents,
// delay) or when a test calls advance(). Sound channels are mixed and thrown
// away as that virtual time passes, so they finish exactly as in real play;
// a test can keep the mixed output to inspect it.
#pragma once

#include <cstdint>
#include <vector>

#include "media/media.h"

namespace media {

class HeadlessBackend : public Backend {
 public:
  bool openWindow(int width, int height, int depth, int hertz, const std::string& title) override;
  void setWindowMode(const WindowMode& mode) override { mode_ = mode; }
  WindowMode windowMode() const override { return mode_; }
  void pollEvents(std::vector<InputEvent>& out) override;
  void present(const std::vector<DrawCmd>& frame) override;
  uint32_t millisecs() override { return clock_; }
  void sleepMs(uint32_t ms) override { advance(ms); }
  void warpMouse(int x, int y) override { warpX_ = x; warpY_ = y; ++warps_; }
  void hideCursor() override { cursorHidden_ = true; }
  void startAudio(Mixer& mixer) override { mixer_ = &mixer; }
  bool headless() const override { return true; }
  int64_t* diskSpace() override { return diskSpace_ >= 0 ? &diskSpace_ : nullptr; }
  // A disk with only `bytes` left for what the program writes from now on
  // (negative: no limit of its own).
  void setDiskSpace(int64_t bytes) { diskSpace_ = bytes; }

  // Moves the virtual clock forward and mixes the sound of that time span.
  void advance(uint32_t ms);
  // Events handed out by the next pollEvents (as if the window system sent them).
  void queueEvent(const InputEvent& e) { queued_.push_back(e); }

  // Keeps the mixed output (interleaved stereo, 16-bit) while switched on.
  void captureAudio(bool on) { capture_ = on; }
  const std::vector<int16_t>& capturedAudio() const { return captured_; }
  void clearCapturedAudio() { captured_.clear(); }

  uint64_t presents() const { return presents_; }
  bool windowOpen() const { return open_; }
  int windowWidth() const { return width_; }
  int windowHeight() const { return height_; }
  int windowDepth() const { return depth_; }
  const std::string& title() const { return title_; }
  bool cursorHidden() const { return cursorHidden_; }
  int warps() const { return warps_; }
  int lastWarpX() const { return warpX_; }
  int lastWarpY() const { return warpY_; }

 private:
  uint32_t clock_ = 0;
  int64_t diskSpace_ = -1;
  Mixer* mixer_ = nullptr;
  uint64_t audioFrac_ = 0;        // output frames owed, in 1/1000 frame units
  std::vector<int16_t> scratch_;
  std::vector<int16_t> captured_;
  bool capture_ = false;
  std::vector<InputEvent> queued_;
  uint64_t presents_ = 0;
  bool open_ = false;
  int width_ = 0, height_ = 0, depth_ = 0;
  std::string title_;
  bool cursorHidden_ = false;
  int warps_ = 0, warpX_ = 0, warpY_ = 0;
  WindowMode mode_;
};

}  // namespace media
