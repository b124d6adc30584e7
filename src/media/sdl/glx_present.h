// Showing part of the window: on X11 with GLX, the changed rectangles of the
// back buffer are copied to the window and the back buffer keeps the whole
// frame, so the next frame redraws only what changed. Where OpenGL runs in
// software, presenting the whole 800 x 600 frame costs the CPU about as much
// as drawing it; presenting a ball's rectangle costs next to nothing.
#pragma once

#include <SDL.h>

#include <memory>

namespace media::sdl {

// Whether a window manager runs on the window's X display that can make it
// full screen when asked; true off X11, where SDL alone does it.
bool windowManagerMakesFullScreen(SDL_Window* window);

class SubBufferPresent {
 public:
  // For the context current now; null when it cannot present a part of the
  // window (not GLX, or no copy-sub-buffer extension).
  static std::unique_ptr<SubBufferPresent> forCurrentContext();
  // Copies the back buffer's rectangle to the window; x, y from the
  // drawable's bottom-left corner, in its pixels.
  void copy(int x, int y, int w, int h) const;
  // Waits until what was copied has reached the window system.
  void finish() const;
  // The window's size as the window system has it now (a round trip to
  // the X server); false when it cannot be told.
  bool windowSize(int& w, int& h) const;

 private:
  using CopyFn = void (*)(void*, unsigned long, int, int, int, int);
  SubBufferPresent(void* display, unsigned long drawable, CopyFn fn)
      : display_(display), drawable_(drawable), copy_(fn) {}
  void* display_;
  unsigned long drawable_;
  CopyFn copy_;
};

}  // namespace media::sdl
