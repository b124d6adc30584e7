// The real window's backend: SDL2 for the window, its events, the clock and
// the sound device. The drawing is the GL renderer's (gl_renderer.h), the
// mapping of keys, characters and mouse motion the input mapper's
// (input_map.h); this file is the glue between them and the Media object.
#include "media/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "media/frame_stats.h"
#include "media/sdl/gl_renderer.h"
#include "media/sdl/glx_present.h"
#include "media/sdl/input_map.h"
#include "media/sdl/view.h"

namespace media {

namespace sdl {

View currentView(SDL_Window* window, int viewW, int viewH) {
  View v{viewW, viewH, 0, 0, 1, {}, {}};
  int ww = viewW, wh = viewH;
  SDL_GetWindowSize(window, &ww, &wh);
  SDL_GL_GetDrawableSize(window, &v.drawW, &v.drawH);
  if (v.drawW <= 0 || v.drawH <= 0) {
    v.drawW = viewW;
    v.drawH = viewH;
  }
  v.picture = fitViewport(v.drawW, v.drawH, viewW, viewH);
  v.window = fitViewport(ww, wh, viewW, viewH);
  v.x = static_cast<float>(v.picture.x);
  v.y = static_cast<float>(v.picture.y);
  v.scale = v.picture.scale;
  return v;
}

namespace {

bool sameDrawing(const DrawCmd& a, const DrawCmd& b) {
  return a.op == b.op && a.image == b.image && a.font == b.font && a.frame == b.frame && a.x == b.x &&
         a.y == b.y && a.w == b.w && a.h == b.h && a.r == b.r && a.g == b.g && a.b == b.b && a.alpha == b.alpha &&
         a.blend == b.blend && a.rotation == b.rotation && a.scaleX == b.scaleX && a.scaleY == b.scaleY &&
         a.text == b.text && a.fontSize == b.fontSize && a.handleX == b.handleX && a.handleY == b.handleY;
}

bool sameDrawing(const std::vector<DrawCmd>& a, const std::vector<DrawCmd>& b) {
  auto same = [](const DrawCmd& x, const DrawCmd& y) { return sameDrawing(x, y); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

using PixelRect = GlRenderer::PixelRect;

// Adds a rectangle to a short list of them: one that overlaps or nearly
// touches a listed one joins it (drawing a few pixels twice costs less than
// another pass), and past kMaxRects the two whose union adds the least area
// are joined.
void addDamage(std::vector<PixelRect>& list, PixelRect r) {
  constexpr int kNear = 8;
  constexpr size_t kMaxRects = 24;
  if (r.empty()) return;
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const PixelRect& o = list[i];
      if (PixelRect{o.x0 - kNear, o.y0 - kNear, o.x1 + kNear, o.y1 + kNear}.overlaps(r)) {
        r = r.united(o);
        list.erase(list.begin() + static_cast<long>(i));
        joined = true;
        break;
      }
    }
  }
  list.push_back(r);
  while (list.size() > kMaxRects) {
    size_t bi = 0, bj = 1;
    long long best = -1;
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) {
        const long long added = list[i].united(list[j]).area() - list[i].area() - list[j].area();
        if (best < 0 || added < best) best = added, bi = i, bj = j;
      }
    const PixelRect u = list[bi].united(list[bj]);
    list.erase(list.begin() + static_cast<long>(bj));
    list.erase(list.begin() + static_cast<long>(bi));
    addDamage(list, u);  // it may now overlap another
  }
}

bool sameView(const View& a, const View& b) {
  return a.drawW == b.drawW && a.drawH == b.drawH && a.picture.x == b.picture.x && a.picture.y == b.picture.y &&
         a.picture.w == b.picture.w && a.picture.h == b.picture.h;
}

class SdlBackend : public Backend {
 public:
  SdlBackend() {
    // Ctrl+C and SIGTERM must still end the process: the game ignores quit
    // requests from the window system.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    timerOk_ = SDL_InitSubSystem(SDL_INIT_TIMER) == 0;
    // The frame-cost benchmark (bench/frame_cost.sh) asks for a line per
    // presented frame: what the frame's record covers and what was drawn.
    const char* statsPath = SDL_getenv("SHARDFALL_FRAME_STATS");
    if (statsPath && *statsPath && !(stats_ = std::fopen(statsPath, "w")))
      std::fprintf(stderr, "cannot write frame statistics to %s\n", statsPath);
  }

  ~SdlBackend() override {
    if (audioDev_) SDL_CloseAudioDevice(audioDev_);
    if (audioInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (context_) {
      renderer_.reset();   // its textures and shaders belong to the context
      SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (timerOk_) SDL_QuitSubSystem(SDL_INIT_TIMER);
    if (stats_) std::fclose(stats_);
  }

  bool openWindow(int width, int height, int depth, int hertz, const std::string& title) override {
    if (window_) {
      SDL_SetWindowTitle(window_, title.c_str());
      return true;
    }
    if (width <= 0 || height <= 0) return false;
    if (!videoInit_) {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
      }
      videoInit_ = true;
      // Without a usable display SDL falls back to drivers that render to no
      // screen at all, and the game would run invisibly. Refuse them unless
      // someone asked for one on purpose.
      const char* driver = SDL_GetCurrentVideoDriver();
      const char* asked = SDL_getenv("SDL_VIDEODRIVER");
      if (driver && (!asked || !*asked) &&
          (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0)) {
        std::fprintf(stderr, "no display to open a window on (SDL chose its \"%s\" video driver)\n", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoInit_ = false;
        return false;
      }
    }
    viewW_ = width;
    viewH_ = height;
    const bool fullscreen = depth != 0;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    if (fullscreen) SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);  // 32-bit mode
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // Resizable: the picture is scaled to whatever size the player gives
    // the window (view.h). A mode asked for before the window opened is
    // the window's from the start.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    const int openW = fullscreen ? width : mode_.width, openH = fullscreen ? height : mode_.height;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, openW, openH, flags);
    if (!window_) {
      std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
      return false;
    }
    if (fullscreen) {
      SDL_DisplayMode mode{SDL_PIXELFORMAT_RGB888, width, height, hertz > 0 ? hertz : 0, nullptr};
      SDL_SetWindowDisplayMode(window_, &mode);
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      // Some drivers refuse an explicit version; take whatever they offer.
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
      context_ = SDL_GL_CreateContext(window_);
    }
    if (!context_ || !(renderer_ = std::make_unique<GlRenderer>())->init(width, height)) {
      std::fprintf(stderr, "OpenGL: %s\n", context_ ? "no GLSL 1.20 support" : SDL_GetError());
      renderer_.reset();
      if (context_) SDL_GL_DeleteContext(context_);
      context_ = nullptr;
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    renderer_->setCounting(stats_ != nullptr);
    if (!fullscreen && mode_.fullscreen) setWindowMode(mode_);
    SDL_GL_SetSwapInterval(0);  // pacing is done by the caller
    // A full-screen mode whose vertical sync really runs at the requested
    // rate paces itself; anything else (no sync, another rate) is paced by
    // sleeping.
    vsync_ = fullscreen && measureVsync(hertz);
    // Unpaced by the present, on X11: only what changed is drawn and shown.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!vsync_ && driver && std::strcmp(driver, "x11") == 0 && !SDL_getenv("SHARDFALL_FULL_REDRAW"))
      partial_ = SubBufferPresent::forCurrentContext();
    SDL_StartTextInput();
    return true;
  }


  bool presentWaitsForVsync() const override { return vsync_; }

  // Full screen is the desktop's own mode, the picture scaled into it:
  // changing the display's mode would blank the screen for a second or two
  // and disturb the player's other windows, for nothing the scaling does
  // not do.
  //
  // Without a window manager (a bare X server) nobody grants SDL's request,
  // so the window itself is put over the whole display instead.
  void setWindowMode(const WindowMode& mode) override {
    mode_ = mode;
    if (!window_) return;
    if (mode.fullscreen) {
      SDL_Rect r{};
      if (!windowManagerMakesFullScreen(window_) &&
          SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &r) == 0) {
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowSize(window_, r.w, r.h);
        SDL_SetWindowPosition(window_, r.x, r.y);
        coversDisplay_ = true;
      } else {
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
    } else {
      SDL_SetWindowFullscreen(window_, 0);
      if (coversDisplay_) SDL_SetWindowBordered(window_, SDL_TRUE);
      coversDisplay_ = false;
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      if (w != mode.width || h != mode.height) {
        // Grown about its old place, a window would hang off the screen.
        SDL_SetWindowSize(window_, mode.width, mode.height);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      }
    }
    redraw_ = true;
  }

  WindowMode windowMode() const override { return mode_; }

  void pollEvents(std::vector<InputEvent>& out) override {
    if (!videoInit_) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_WINDOWEVENT && ev.window.event != SDL_WINDOWEVENT_MOVED &&
          ev.window.event != SDL_WINDOWEVENT_CLOSE)
        redraw_ = true;  // shown, exposed, resized: the window's pixels may be gone
      if (window_) {
        const View v = view();
        input_.translate(ev, &v, out);
        if (ev.type == SDL_WINDOWEVENT && (ev.window.event == SDL_WINDOWEVENT_MOVED ||
                                           ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
          int gx = 0, gy = 0, wx = 0, wy = 0;
          SDL_GetGlobalMouseState(&gx, &gy);
          SDL_GetWindowPosition(window_, &wx, &wy);
          input_.cursorAt(gx - wx, gy - wy, v);
        }
      } else {
        input_.translate(ev, nullptr, out);
      }
    }
  }

  void present(const std::vector<DrawCmd>& frame) override {
    if (!context_) return;
    // A frame drawn exactly as the one on screen (a menu nobody touches, the
    // editor while the designer looks) is on screen already: drawing it
    // again would only cost the CPU. The window keeps its pixels until the
    // window system says otherwise. Not where the present itself paces the
    // frames (vertical sync): skipping it would run the loop unpaced.
    if (!redraw_ && !vsync_ && sameDrawing(frame, last_)) {
      if (stats_) writeStats(frame, false);
      return;
    }
    if (partial_) {
      presentChanges(frame);
    } else {
      render(frame);
      SDL_GL_SwapWindow(window_);
    }
    redraw_ = false;
    if (stats_) writeStats(frame, true);
    last_ = frame;
    if (++frameCount_ % 120 == 0) renderer_->pruneTextures();
  }

  uint32_t millisecs() override { return SDL_GetTicks(); }
  void sleepMs(uint32_t ms) override { SDL_Delay(ms); }

  void warpMouse(int x, int y) override {
    if (!window_) return;
    const View v = view();
    int wx = 0, wy = 0;
    gameToWindow(v.window, x, y, wx, wy);
    input_.warped(x, y, wx, wy, SDL_GetTicks());
    SDL_WarpMouseInWindow(window_, wx, wy);
  }

  void hideCursor() override { SDL_ShowCursor(SDL_DISABLE); }

  void startAudio(Mixer& mixer) override {
    if (audioDev_) return;
    if (!audioInit_) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // No sound device (a server, a CI machine): the game runs silently.
        std::fprintf(stderr, "SDL audio unavailable: %s\n", SDL_GetError());
        return;
      }
      audioInit_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = mixer.outputRate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SdlBackend::audioCallback;
    want.userdata = &mixer;
    audioDev_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!audioDev_) {
      std::fprintf(stderr, "SDL audio device: %s\n", SDL_GetError());
      return;
    }
    SDL_PauseAudioDevice(audioDev_, 0);
  }

  std::vector<uint8_t> readFrame(int& width, int& height) override {
    width = height = 0;
    if (!context_) return {};
    // The back buffer's contents after a swap are undefined, so the last
    // frame is drawn again (without showing it) and read from there. Where
    // only the changes are presented, the back buffer is the picture shown.
    SDL_GL_MakeCurrent(window_, context_);
    if (!partial_ || frameCount_ == 0) render(last_);
    return renderer_->readBack(view(), width, height);
  }

 private:
  static void SDLCALL audioCallback(void* userdata, Uint8* stream, int len) {
    static_cast<Mixer*>(userdata)->mix(reinterpret_cast<int16_t*>(stream), len / 4);
  }

  View view() const { return currentView(window_, viewW_, viewH_); }

  // frame number, drawing commands, pixels they cover, pixels the renderer
  // submitted, draw calls
  void writeStats(const std::vector<DrawCmd>& frame, bool drawn) {
    const GlRenderer::Stats s = drawn ? renderer_->stats() : GlRenderer::Stats{};
    std::fprintf(stats_, "%llu %zu %.0f %.0f %d\n", static_cast<unsigned long long>(++statsFrames_),
                 frame.size(), coveredPixels(frame, viewW_, viewH_), s.shaded, s.calls);
    std::fflush(stats_);
  }

  void render(const std::vector<DrawCmd>& frame) {
    SDL_GL_MakeCurrent(window_, context_);
    renderer_->render(frame, view());
  }

  // Draws into the back buffer, which still holds the frame on screen, only
  // the rectangles where the two frames differ, and copies them to the
  // window; the whole frame when the differences are not known or cover
  // most of it.
  void presentChanges(const std::vector<DrawCmd>& frame) {
    SDL_GL_MakeCurrent(window_, context_);
    const View v = view();
    // A window of a new size (resized, full screen): the GL driver learns
    // of it only at a swap and until then keeps a back buffer of the old
    // size, out of which copying the new size is an X protocol error that
    // ends the program. So a new size is swapped for, and while SDL and the
    // X server disagree on the size (SDL takes a size as soon as it asks
    // for it, a window manager grants it later) whole frames are swapped
    // and nothing is copied.
    if (v.drawW != lastView_.drawW || v.drawH != lastView_.drawH) SDL_GL_SwapWindow(window_);
    int xw = 0, xh = 0;
    if (!partial_->windowSize(xw, xh) || xw != v.drawW || xh != v.drawH) {
      renderer_->render(frame, v);
      SDL_GL_SwapWindow(window_);
      lastView_ = View{};
      lastExtents_.clear();
      return;
    }
    std::vector<PixelRect> extents;
    renderer_->extents(frame, v, extents);
    std::vector<PixelRect> damage;
    const bool partial = !redraw_ && frameCount_ > 0 && sameView(v, lastView_) && renderer_->paintsOver(frame) &&
                         damageOf(frame, extents, damage, renderer_->viewRect(v).area() / 2);
    if (partial) {
      renderer_->render(frame, v, &damage, &extents);
      for (const PixelRect& r : damage) partial_->copy(r.x0, v.drawH - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    } else {
      renderer_->render(frame, v);
      partial_->copy(0, 0, v.drawW, v.drawH);
    }
    partial_->finish();
    lastView_ = v;
    lastExtents_ = std::move(extents);
  }

  // The rectangles where the frame differs from the one on screen: the
  // commands are matched in order (the same ones at the start and at the
  // end, then the rest), and every command left unmatched counts with where
  // it was or where it is. False when they cover more than
  // `maxArea`, where drawing the whole frame costs no more.
  bool damageOf(const std::vector<DrawCmd>& frame, const std::vector<PixelRect>& extents,
                std::vector<PixelRect>& out, long long maxArea) const {
    if (lastExtents_.size() != last_.size()) return false;
    auto same = [&](size_t i, size_t j) {
      return sameDrawing(frame[i], last_[j]);
    };
    const size_t n = frame.size(), m = last_.size();
    size_t head = 0, tail = 0;
    while (head < n && head < m && same(head, head)) ++head;
    while (tail < n - head && tail < m - head && same(n - 1 - tail, m - 1 - tail)) ++tail;
    const size_t newEnd = n - tail, oldEnd = m - tail;
    // Between them, commands are matched in order, skipping a few on either
    // side to find the next match: a ball lost from the middle of the list
    // then costs its own rectangle, not those of every ball after it. Any
    // matching that keeps the order leaves every pixel outside the
    // rectangles drawn by the same commands in the same order.
    constexpr size_t kLookAhead = 16;
    size_t i = head, j = head;
    while (i < newEnd && j < oldEnd) {
      if (same(i, j)) {
        ++i, ++j;
        continue;
      }
      size_t skipNew = 0, skipOld = 0;
      for (size_t d = 1; d <= kLookAhead && !skipNew && !skipOld; ++d) {
        if (i + d < newEnd && same(i + d, j)) skipNew = d;
        else if (j + d < oldEnd && same(i, j + d)) skipOld = d;
      }
      if (!skipNew && !skipOld) skipNew = skipOld = 1;  // replaced
      for (; skipNew > 0; --skipNew) addDamage(out, extents[i++]);
      for (; skipOld > 0; --skipOld) addDamage(out, lastExtents_[j++]);
    }
    for (; i < newEnd; ++i) addDamage(out, extents[i]);
    for (; j < oldEnd; ++j) addDamage(out, lastExtents_[j]);
    long long area = 0;
    for (const PixelRect& r : out) area += r.area();
    return area <= maxArea;
  }

  // Presents a few blank frames with vertical sync on and keeps it on when
  // the measured interval matches the requested rate within 2 ms.
  bool measureVsync(int hertz) {
    if (hertz <= 0 || SDL_GL_SetSwapInterval(1) != 0) return false;
    constexpr int kWarmUp = 3, kMeasured = 20;
    auto blank = [this] {
      renderer_->clearBlack();
      SDL_GL_SwapWindow(window_);
    };
    for (int i = 0; i < kWarmUp; ++i) blank();
    glFinish();
    const Uint64 t0 = SDL_GetPerformanceCounter();
    for (int i = 0; i < kMeasured; ++i) blank();
    glFinish();
    const double ms = static_cast<double>(SDL_GetPerformanceCounter() - t0) * 1000.0 /
                      static_cast<double>(SDL_GetPerformanceFrequency()) / kMeasured;
    if (std::fabs(ms - 1000.0 / hertz) <= 2.0) return true;
    SDL_GL_SetSwapInterval(0);
    return false;
  }

  bool timerOk_ = false, videoInit_ = false, audioInit_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  SDL_AudioDeviceID audioDev_ = 0;
  int viewW_ = 800, viewH_ = 600;
  WindowMode mode_;
  bool coversDisplay_ = false;  // full screen without a window manager
  bool vsync_ = false;
  std::unique_ptr<GlRenderer> renderer_;
  InputMapper input_;
  std::vector<DrawCmd> last_;
  // Where only the changes are drawn: how, and the view and the extents of
  // each command of the frame on screen.
  std::unique_ptr<SubBufferPresent> partial_;
  View lastView_{};
  std::vector<PixelRect> lastExtents_;
  uint64_t frameCount_ = 0, statsFrames_ = 0;
  std::FILE* stats_ = nullptr;
  bool redraw_ = true;
};

}  // namespace
}  // namespace sdl

std::unique_ptr<Backend> makeSdlBackend() { return std::make_unique<sdl::SdlBackend>(); }

}  // namespace media
