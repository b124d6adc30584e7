// The real window: SDL2 for the window, events, clock and sound device;
// OpenGL 2.1 with one tiny GLSL 1.20 shader pair for the drawing (robust on
// software renderers as well as real drivers).
//
// A frame arrives as the ordered list of draw commands. Consecutive commands
// that use the same texture, blend mode and primitive go into one vertex
// array and one draw call, so a play frame of a few hundred images and a
// few thousand glyphs costs a handful of draw calls. All transforms are done
// on the CPU while building the vertices.
#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "media/media.h"

namespace media {

namespace {

// ---------------------------------------------------------------- GL 2.0 entry points
// Shader functions are not part of the GL 1.1 ABI, so they are fetched
// through SDL once the context exists.
struct GlFuncs {
  PFNGLCREATESHADERPROC CreateShader = nullptr;
  PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
  PFNGLCOMPILESHADERPROC CompileShader = nullptr;
  PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
  PFNGLDELETESHADERPROC DeleteShader = nullptr;
  PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
  PFNGLATTACHSHADERPROC AttachShader = nullptr;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
  PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
  PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
  PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
  PFNGLUSEPROGRAMPROC UseProgram = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
  PFNGLUNIFORM1IPROC Uniform1i = nullptr;
  PFNGLUNIFORM2FPROC Uniform2f = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;

  bool load() {
    bool ok = true;
    auto get = [&ok](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
      if (!fn) ok = false;
    };
    get(CreateShader, "glCreateShader");
    get(ShaderSource, "glShaderSource");
    get(CompileShader, "glCompileShader");
    get(GetShaderiv, "glGetShaderiv");
    get(GetShaderInfoLog, "glGetShaderInfoLog");
    get(DeleteShader, "glDeleteShader");
    get(CreateProgram, "glCreateProgram");
    get(AttachShader, "glAttachShader");
    get(BindAttribLocation, "glBindAttribLocation");
    get(LinkProgram, "glLinkProgram");
    get(GetProgramiv, "glGetProgramiv");
    get(GetProgramInfoLog, "glGetProgramInfoLog");
    get(DeleteProgram, "glDeleteProgram");
    get(UseProgram, "glUseProgram");
    get(GetUniformLocation, "glGetUniformLocation");
    get(Uniform1i, "glUniform1i");
    get(Uniform2f, "glUniform2f");
    get(EnableVertexAttribArray, "glEnableVertexAttribArray");
    get(VertexAttribPointer, "glVertexAttribPointer");
    get(BindBuffer, "glBindBuffer");
    return ok;
  }
};

const char* kVertexShader = R"(#version 120
attribute vec2 aPos;
attribute vec2 aUv;
attribute vec4 aColor;
uniform vec2 uView;
varying vec2 vUv;
varying vec4 vColor;
void main() {
  gl_Position = vec4(aPos.x * 2.0 / uView.x - 1.0, 1.0 - aPos.y * 2.0 / uView.y, 0.0, 1.0);
  vUv = aUv;
  vColor = aColor;
}
)";

// uMode is the blend code. Mask keeps pixels whose alpha (the texel's alpha
// times the drawing alpha, as in the other modes) is at least one half and
// draws them opaque. Shade multiplies the destination by the source
// colour; transparent texels fade towards white so the transparent parts of
// a shadow image leave the background untouched.
const char* kFragmentShader = R"(#version 120
uniform sampler2D uTex;
uniform int uMode;
varying vec2 vUv;
varying vec4 vColor;
void main() {
  vec4 t = texture2D(uTex, vUv);
  vec4 c = t * vColor;
  if (uMode == 1) {
    if (c.a < 0.5) discard;
    c.a = 1.0;
  } else if (uMode == 5) {
    c = vec4(mix(vec3(1.0), c.rgb, c.a), 1.0);
  }
  gl_FragColor = c;
}
)";

enum Attrib { ATTR_POS = 0, ATTR_UV = 1, ATTR_COLOR = 2 };

struct Vertex {
  float x, y, u, v;
  uint8_t r, g, b, a;
};

uint8_t clampByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

// ---------------------------------------------------------------- key codes
// SDL key events to Windows virtual-key numbers. Letters follow the
// keyboard layout (as virtual keys do); the digit row and everything else go
// by physical position so shifted layouts still give 48..57.
int virtualKey(const SDL_Keysym& ks) {
  SDL_Keycode k = ks.sym;
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  SDL_Scancode s = ks.scancode;
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9) return '1' + (s - SDL_SCANCODE_1);
  if (s == SDL_SCANCODE_0) return '0';
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return 112 + (s - SDL_SCANCODE_F1);
  if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24) return 124 + (s - SDL_SCANCODE_F13);
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return 97 + (s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_CLEAR: return 12;
    case SDL_SCANCODE_RETURN: return 13;
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_PAUSE: return 19;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_PAGEUP: return 33;
    case SDL_SCANCODE_PAGEDOWN: return 34;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_PRINTSCREEN: return 44;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_LGUI: return 91;
    case SDL_SCANCODE_RGUI: return 92;
    case SDL_SCANCODE_APPLICATION: return 93;
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 144;
    case SDL_SCANCODE_SCROLLLOCK: return 145;
    case SDL_SCANCODE_LSHIFT: return 160;
    case SDL_SCANCODE_RSHIFT: return 161;
    case SDL_SCANCODE_LCTRL: return 162;
    case SDL_SCANCODE_RCTRL: return 163;
    case SDL_SCANCODE_LALT: return 164;
    case SDL_SCANCODE_RALT: return 165;
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    case SDL_SCANCODE_NONUSBACKSLASH: return 226;
    default: return 0;
  }
}

// Appends the Latin-1 characters of a UTF-8 text; characters outside
// Latin-1 and malformed sequences are dropped.
void utf8ToLatin1(const char* s, std::vector<InputEvent>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) { ++p; continue; }
    unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
    ++p;
    bool bad = false;
    for (int i = 0; i < extra; ++i) {
      if ((*p & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    if (bad || cp > 255 || cp == 0) continue;
    InputEvent e{InputEvent::Char};
    e.code = static_cast<int>(cp);
    out.push_back(e);
  }
}

// ---------------------------------------------------------------- the backend
class SdlBackend : public Backend {
 public:
  SdlBackend() {
    // Ctrl+C and SIGTERM must still end the process: the game ignores quit
    // requests from the window system.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    timerOk_ = SDL_InitSubSystem(SDL_INIT_TIMER) == 0;
  }

  ~SdlBackend() override {
    if (audioDev_) SDL_CloseAudioDevice(audioDev_);
    if (audioInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (context_) {
      for (auto& [key, t] : textures_) glDeleteTextures(1, &t.id);
      if (white_) glDeleteTextures(1, &white_);
      if (program_) gl_.DeleteProgram(program_);
      SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (timerOk_) SDL_QuitSubSystem(SDL_INIT_TIMER);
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
    Uint32 flags = SDL_WINDOW_OPENGL | (fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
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
    if (!context_ || !initGl()) {
      std::fprintf(stderr, "OpenGL: %s\n", context_ ? "no GLSL 1.20 support" : SDL_GetError());
      if (context_) SDL_GL_DeleteContext(context_);
      context_ = nullptr;
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    SDL_GL_SetSwapInterval(0);  // pacing is done by the caller
    // A full-screen mode whose vertical sync really runs at the requested
    // rate paces itself; anything else (no sync, another rate) is paced by
    // sleeping.
    vsync_ = fullscreen && measureVsync(hertz);
    SDL_StartTextInput();
    return true;
  }

  bool presentWaitsForVsync() const override { return vsync_; }

  void pollEvents(std::vector<InputEvent>& out) override {
    if (!videoInit_) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) translate(ev, out);
  }

  void present(const std::vector<DrawCmd>& frame) override {
    if (!context_) return;
    render(frame);
    SDL_GL_SwapWindow(window_);
    last_ = frame;
    if (++frameCount_ % 120 == 0) pruneTextures();
  }

  uint32_t millisecs() override { return SDL_GetTicks(); }
  void sleepMs(uint32_t ms) override { SDL_Delay(ms); }

  void warpMouse(int x, int y) override {
    if (!window_) return;
    reportedX_ = x;
    reportedY_ = y;
    // Every warp is echoed by a motion event on the target, even a warp to
    // where the cursor already is, and the echo may come after real motion
    // that the server handled first.
    echoPending_ = true;
    echoX_ = x;
    echoY_ = y;
    echoSince_ = SDL_GetTicks();
    View v = currentView();
    SDL_WarpMouseInWindow(window_, static_cast<int>((v.x + x * v.scale) / v.pixelRatioX),
                          static_cast<int>((v.y + y * v.scale) / v.pixelRatioY));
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
    // frame is drawn again (without showing it) and read from there.
    render(last_);
    View v = currentView();
    const int dw = v.drawW, dh = v.drawH;
    std::vector<uint8_t> up(static_cast<size_t>(dw) * dh * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    std::vector<uint8_t> out(up.size());
    const size_t stride = static_cast<size_t>(dw) * 4;
    for (int y = 0; y < dh; ++y)
      std::memcpy(&out[stride * y], &up[stride * (dh - 1 - y)], stride);
    width = dw;
    height = dh;
    return out;
  }

 private:
  struct Texture {
    GLuint id = 0;
    std::weak_ptr<const void> owner;
    const void* ptr = nullptr;
  };
  enum Prim { PRIM_TRIANGLES, PRIM_LINES };

  static void SDLCALL audioCallback(void* userdata, Uint8* stream, int len) {
    static_cast<Mixer*>(userdata)->mix(reinterpret_cast<int16_t*>(stream), len / 4);
  }

  // ---------------------------------------------------------------- events
  void translate(const SDL_Event& ev, std::vector<InputEvent>& out) {
    switch (ev.type) {
      case SDL_QUIT:
        out.push_back(InputEvent{InputEvent::CloseRequest});
        break;
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            out.push_back(InputEvent{InputEvent::CloseRequest});
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
            setSuspended(true, out);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_RESTORED:
            setSuspended(false, out);
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int vk = virtualKey(ev.key.keysym);
        if (vk <= 0 || vk > 255) break;
        InputEvent e{ev.type == SDL_KEYDOWN ? InputEvent::KeyDown : InputEvent::KeyUp};
        e.code = vk;
        e.repeat = ev.key.repeat != 0;
        out.push_back(e);
        // The text fields read backspace and return from the character queue.
        if (ev.type == SDL_KEYDOWN && (vk == KEY_BACKSPACE || vk == KEY_RETURN)) {
          InputEvent c{InputEvent::Char};
          c.code = vk;
          out.push_back(c);
        }
        break;
      }
      case SDL_TEXTINPUT:
        utf8ToLatin1(ev.text.text, out);
        break;
      case SDL_MOUSEMOTION:
        pushMove(ev.motion.x, ev.motion.y, out);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int b = ev.button.button == SDL_BUTTON_LEFT ? 1
              : ev.button.button == SDL_BUTTON_RIGHT ? 2
              : ev.button.button == SDL_BUTTON_MIDDLE ? 3 : 0;
        if (!b) break;
        pushMove(ev.button.x, ev.button.y, out);
        InputEvent e{ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::MouseDown : InputEvent::MouseUp};
        e.code = b;
        out.push_back(e);
        break;
      }
      default:
        break;
    }
  }

  void setSuspended(bool on, std::vector<InputEvent>& out) {
    if (on == suspended_) return;  // minimising also loses focus: report it once
    suspended_ = on;
    out.push_back(InputEvent{on ? InputEvent::Suspend : InputEvent::Resume});
  }

  // Window coordinates to the drawing's coordinates (they differ only when a
  // full-screen mode could not be set to the exact size).
  //
  // The game steers by the motion away from the window centre and warps the
  // cursor back every frame. Reporting raw positions would lose any motion
  // that is on its way while the warp happens: its event still carries a
  // position measured from where the cursor was before. So the reported
  // position is a running sum of real movements, set to the target by each
  // warp, and the warp's own echo (the motion event that lands exactly on
  // the target) moves nothing.
  void pushMove(int wx, int wy, std::vector<InputEvent>& out) {
    int gx = wx, gy = wy;
    if (window_) {
      View v = currentView();
      gx = static_cast<int>(std::floor((wx * v.pixelRatioX - v.x) / v.scale));
      gy = static_cast<int>(std::floor((wy * v.pixelRatioY - v.y) / v.scale));
    }
    if (echoPending_ && gx == echoX_ && gy == echoY_ &&
        SDL_GetTicks() - echoSince_ < kEchoWindowMs) {
      echoPending_ = false;
      realX_ = gx;
      realY_ = gy;
      return;
    }
    if (haveReal_) {
      reportedX_ += gx - realX_;
      reportedY_ += gy - realY_;
    } else {
      reportedX_ = gx;
      reportedY_ = gy;
      haveReal_ = true;
    }
    realX_ = gx;
    realY_ = gy;
    InputEvent e{InputEvent::MouseMove};
    e.x = reportedX_;
    e.y = reportedY_;
    out.push_back(e);
  }

  // Where the drawing lands in the window's pixels: the whole window when
  // it has the requested size, otherwise scaled as large as fits and
  // centred, keeping the shape (a full-screen mode that could not be set to
  // the exact size gets black borders instead of a stretched picture).
  struct View {
    int drawW, drawH;
    float x, y, scale;
    float pixelRatioX, pixelRatioY;  // drawable pixels per window coordinate
  };
  View currentView() const {
    View v{viewW_, viewH_, 0, 0, 1, 1, 1};
    int ww = viewW_, wh = viewH_;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &v.drawW, &v.drawH);
    if (v.drawW <= 0 || v.drawH <= 0) {
      v.drawW = viewW_;
      v.drawH = viewH_;
    }
    if (ww > 0 && wh > 0) {
      v.pixelRatioX = static_cast<float>(v.drawW) / ww;
      v.pixelRatioY = static_cast<float>(v.drawH) / wh;
    }
    if (v.drawW != viewW_ || v.drawH != viewH_) {
      v.scale = std::min(static_cast<float>(v.drawW) / viewW_, static_cast<float>(v.drawH) / viewH_);
      v.x = std::floor((v.drawW - viewW_ * v.scale) / 2);
      v.y = std::floor((v.drawH - viewH_ * v.scale) / 2);
    }
    return v;
  }

  // Presents a few blank frames with vertical sync on and keeps it on when
  // the measured interval matches the requested rate within 2 ms.
  bool measureVsync(int hertz) {
    if (hertz <= 0 || SDL_GL_SetSwapInterval(1) != 0) return false;
    constexpr int kWarmUp = 3, kMeasured = 20;
    auto blank = [this] {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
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

  // ---------------------------------------------------------------- GL set-up
  GLuint compile(GLenum type, const char* src) {
    GLuint s = gl_.CreateShader(type);
    gl_.ShaderSource(s, 1, &src, nullptr);
    gl_.CompileShader(s);
    GLint ok = 0;
    gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[1024] = {0};
      gl_.GetShaderInfoLog(s, sizeof log, nullptr, log);
      std::fprintf(stderr, "shader: %s\n", log);
      gl_.DeleteShader(s);
      return 0;
    }
    return s;
  }

  bool initGl() {
    if (!gl_.load()) return false;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) {
      if (vs) gl_.DeleteShader(vs);
      if (fs) gl_.DeleteShader(fs);
      return false;
    }
    program_ = gl_.CreateProgram();
    gl_.AttachShader(program_, vs);
    gl_.AttachShader(program_, fs);
    gl_.BindAttribLocation(program_, ATTR_POS, "aPos");
    gl_.BindAttribLocation(program_, ATTR_UV, "aUv");
    gl_.BindAttribLocation(program_, ATTR_COLOR, "aColor");
    gl_.LinkProgram(program_);
    gl_.DeleteShader(vs);
    gl_.DeleteShader(fs);
    GLint ok = 0;
    gl_.GetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[1024] = {0};
      gl_.GetProgramInfoLog(program_, sizeof log, nullptr, log);
      std::fprintf(stderr, "shader link: %s\n", log);
      gl_.DeleteProgram(program_);
      program_ = 0;
      return false;
    }
    gl_.UseProgram(program_);
    gl_.Uniform1i(gl_.GetUniformLocation(program_, "uTex"), 0);
    gl_.Uniform2f(gl_.GetUniformLocation(program_, "uView"), static_cast<float>(viewW_),
                  static_cast<float>(viewH_));
    modeLoc_ = gl_.GetUniformLocation(program_, "uMode");

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture_);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

    gl_.BindBuffer(GL_ARRAY_BUFFER, 0);  // vertices come from client memory
    gl_.EnableVertexAttribArray(ATTR_POS);
    gl_.EnableVertexAttribArray(ATTR_UV);
    gl_.EnableVertexAttribArray(ATTR_COLOR);
    verts_.reserve(8192);
    return true;
  }

  GLuint uploadTexture(const uint8_t* rgba, int w, int h, bool linear) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    boundTex_ = id;
    return id;
  }

  // Cached by uid; an entry whose owner has gone (or whose uid now names a
  // different object) is replaced.
  template <class T>
  Texture* findTexture(const std::shared_ptr<T>& obj, uint64_t uid) {
    uint64_t key = uid ? uid : (reinterpret_cast<uintptr_t>(obj.get()) | (1ull << 63));
    auto it = textures_.find(key);
    if (it == textures_.end()) return nullptr;
    if (it->second.ptr != obj.get() || it->second.owner.expired()) {
      glDeleteTextures(1, &it->second.id);
      if (boundTex_ == it->second.id) boundTex_ = 0;
      textures_.erase(it);
      return nullptr;
    }
    return &it->second;
  }

  template <class T>
  GLuint storeTexture(const std::shared_ptr<T>& obj, uint64_t uid, GLuint id) {
    uint64_t key = uid ? uid : (reinterpret_cast<uintptr_t>(obj.get()) | (1ull << 63));
    Texture t;
    t.id = id;
    t.owner = std::static_pointer_cast<const void>(obj);
    t.ptr = obj.get();
    textures_[key] = t;
    return id;
  }

  GLuint imageTexture(const ImagePtr& img) {
    if (Texture* t = findTexture(img, img->uid)) return t->id;
    GLuint id = uploadTexture(img->rgba.data(), img->width, img->height, (img->flags & IMG_FILTERED) != 0);
    return storeTexture(img, img->uid, id);
  }

  GLuint fontTexture(const FontPtr& f) {
    if (Texture* t = findTexture(f, f->uid)) return t->id;
    std::vector<uint8_t> rgba(static_cast<size_t>(f->atlasW) * f->atlasH * 4, 255);
    for (size_t i = 0; i < f->atlas.size() && i * 4 + 3 < rgba.size(); ++i) rgba[i * 4 + 3] = f->atlas[i];
    GLuint id = uploadTexture(rgba.data(), f->atlasW, f->atlasH, true);
    return storeTexture(f, f->uid, id);
  }

  void pruneTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
      if (it->second.owner.expired()) {
        glDeleteTextures(1, &it->second.id);
        if (boundTex_ == it->second.id) boundTex_ = 0;
        it = textures_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // ---------------------------------------------------------------- batching
  void flush() {
    if (verts_.empty()) return;
    if (boundTex_ != batchTex_) {
      glBindTexture(GL_TEXTURE_2D, batchTex_);
      boundTex_ = batchTex_;
    }
    if (appliedBlend_ != batchBlend_) {
      applyBlend(batchBlend_);
      appliedBlend_ = batchBlend_;
    }
    const char* base = reinterpret_cast<const char*>(verts_.data());
    gl_.VertexAttribPointer(ATTR_POS, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base);
    gl_.VertexAttribPointer(ATTR_UV, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base + 8);
    gl_.VertexAttribPointer(ATTR_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), base + 16);
    glDrawArrays(batchPrim_ == PRIM_LINES ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(verts_.size()));
    verts_.clear();
  }

  void applyBlend(int blend) {
    gl_.Uniform1i(modeLoc_, blend);
    switch (blend) {
      case BLEND_MASK:
      case BLEND_SOLID:
        glDisable(GL_BLEND);
        break;
      case BLEND_LIGHT:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case BLEND_SHADE:
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
      default:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
  }

  void use(GLuint tex, int blend, Prim prim) {
    if (blend < BLEND_MASK || blend > BLEND_SHADE) blend = BLEND_ALPHA;
    if (tex != batchTex_ || blend != batchBlend_ || prim != batchPrim_) {
      flush();
      batchTex_ = tex;
      batchBlend_ = blend;
      batchPrim_ = prim;
    }
  }

  // One quad: local rectangle (lx0,ly0)-(lx1,ly1) around the anchor, scaled,
  // rotated and moved to (ax, ay).
  struct Xform {
    float ax, ay, c, s, sx, sy;
    void apply(float lx, float ly, float& ox, float& oy) const {
      lx *= sx;
      ly *= sy;
      ox = ax + lx * c - ly * s;
      oy = ay + lx * s + ly * c;
    }
  };

  static Xform xformOf(const DrawCmd& d) {
    Xform t{d.x, d.y, 1, 0, d.scaleX, d.scaleY};
    if (d.rotation != 0) {
      double rad = d.rotation * 3.14159265358979323846 / 180.0;
      t.c = static_cast<float>(std::cos(rad));
      t.s = static_cast<float>(std::sin(rad));
    }
    return t;
  }

  void quad(const Xform& t, float lx0, float ly0, float lx1, float ly1, float u0, float v0, float u1,
            float v1, const uint8_t col[4]) {
    Vertex q[4];
    t.apply(lx0, ly0, q[0].x, q[0].y);
    t.apply(lx1, ly0, q[1].x, q[1].y);
    t.apply(lx1, ly1, q[2].x, q[2].y);
    t.apply(lx0, ly1, q[3].x, q[3].y);
    q[0].u = u0; q[0].v = v0;
    q[1].u = u1; q[1].v = v0;
    q[2].u = u1; q[2].v = v1;
    q[3].u = u0; q[3].v = v1;
    for (Vertex& v : q) { v.r = col[0]; v.g = col[1]; v.b = col[2]; v.a = col[3]; }
    verts_.push_back(q[0]);
    verts_.push_back(q[1]);
    verts_.push_back(q[2]);
    verts_.push_back(q[0]);
    verts_.push_back(q[2]);
    verts_.push_back(q[3]);
  }

  void render(const std::vector<DrawCmd>& frame) {
    SDL_GL_MakeCurrent(window_, context_);
    View v = currentView();
    const int vx = static_cast<int>(v.x), vy = static_cast<int>(v.y);
    const int vw = static_cast<int>(viewW_ * v.scale + 0.5f), vh = static_cast<int>(viewH_ * v.scale + 0.5f);
    glDisable(GL_SCISSOR_TEST);
    if (vx > 0 || vy > 0) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // Clear commands must not paint the borders.
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, v.drawH - vy - vh, vw, vh);
    glViewport(vx, v.drawH - vy - vh, vw, vh);
    gl_.UseProgram(program_);
    appliedBlend_ = 0;
    batchTex_ = 0;
    batchBlend_ = 0;
    verts_.clear();
    for (const DrawCmd& d : frame) {
      uint8_t col[4] = {clampByte(static_cast<float>(d.r)), clampByte(static_cast<float>(d.g)),
                        clampByte(static_cast<float>(d.b)), clampByte(d.alpha * 255.0f)};
      switch (d.op) {
        case DrawOp::Clear:
          flush();
          glClearColor(col[0] / 255.0f, col[1] / 255.0f, col[2] / 255.0f, 1.0f);
          glClear(GL_COLOR_BUFFER_BIT);
          break;
        case DrawOp::Image: {
          const TImage* img = d.image.get();
          if (!img || img->width <= 0 || img->height <= 0 ||
              img->rgba.size() < static_cast<size_t>(img->width) * img->height * 4)
            break;
          // Larger than the driver can hold: drawing nothing beats a black box.
          if (img->width > maxTexture_ || img->height > maxTexture_) break;
          GLuint tex = imageTexture(d.image);
          use(tex, d.blend, PRIM_TRIANGLES);
          quad(xformOf(d), -img->handleX, -img->handleY, img->width - img->handleX,
               img->height - img->handleY, 0, 0, 1, 1, col);
          break;
        }
        case DrawOp::Rect: {
          use(white_, d.blend, PRIM_TRIANGLES);
          quad(xformOf(d), 0, 0, d.w, d.h, 0.5f, 0.5f, 0.5f, 0.5f, col);
          break;
        }
        case DrawOp::Line: {
          use(white_, d.blend, PRIM_LINES);
          // Pixel centres, so a line along a row lights exactly that row.
          Vertex a{d.x + 0.5f, d.y + 0.5f, 0.5f, 0.5f, col[0], col[1], col[2], col[3]};
          Vertex b{d.w + 0.5f, d.h + 0.5f, 0.5f, 0.5f, col[0], col[1], col[2], col[3]};
          verts_.push_back(a);
          verts_.push_back(b);
          break;
        }
        case DrawOp::Text:
          drawText(d, col);
          break;
      }
    }
    flush();
  }

  void drawText(const DrawCmd& d, const uint8_t col[4]) {
    const TFont* f = d.font.get();
    if (!f || f->atlasW <= 0 || f->atlasH <= 0 ||
        f->atlas.size() < static_cast<size_t>(f->atlasW) * f->atlasH || d.text.empty())
      return;
    if (f->atlasW > maxTexture_ || f->atlasH > maxTexture_) return;  // as with images
    GLuint tex = fontTexture(d.font);
    use(tex, d.blend, PRIM_TRIANGLES);
    Xform t = xformOf(d);
    if (d.rotation == 0 && d.scaleX == 1 && d.scaleY == 1) {
      // Unscaled text sits on whole pixels so the glyphs stay crisp.
      t.ax = std::floor(t.ax + 0.5f);
      t.ay = std::floor(t.ay + 0.5f);
    }
    const float iw = 1.0f / f->atlasW, ih = 1.0f / f->atlasH;
    float pen = 0;
    for (unsigned char ch : d.text) {
      const Glyph& g = f->glyphs[ch];
      if (g.width > 0 && g.height > 0) {
        float x0 = pen + g.bearingX, y0 = static_cast<float>(f->ascender - g.bearingY);
        quad(t, x0, y0, x0 + g.width, y0 + g.height, g.atlasX * iw, g.atlasY * ih,
             (g.atlasX + g.width) * iw, (g.atlasY + g.height) * ih, col);
      }
      pen += g.advance;
    }
  }

  // ---------------------------------------------------------------- state
  bool timerOk_ = false, videoInit_ = false, audioInit_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  SDL_AudioDeviceID audioDev_ = 0;
  int viewW_ = 800, viewH_ = 600;
  // Mouse position bookkeeping across warps (see pushMove).
  static constexpr Uint32 kEchoWindowMs = 250;
  bool haveReal_ = false;
  int realX_ = 0, realY_ = 0;          // where the last real motion event put the cursor
  int reportedX_ = 0, reportedY_ = 0;  // what the game is told
  bool echoPending_ = false;
  int echoX_ = 0, echoY_ = 0;
  Uint32 echoSince_ = 0;
  bool suspended_ = false;
  bool vsync_ = false;

  GlFuncs gl_;
  GLuint program_ = 0, white_ = 0;
  GLint modeLoc_ = -1;
  GLint maxTexture_ = 2048;
  std::unordered_map<uint64_t, Texture> textures_;
  std::vector<Vertex> verts_;
  GLuint batchTex_ = 0, boundTex_ = 0;
  int batchBlend_ = 0, appliedBlend_ = 0;
  Prim batchPrim_ = PRIM_TRIANGLES;
  std::vector<DrawCmd> last_;
  uint64_t frameCount_ = 0;
};

}  // namespace

std::unique_ptr<Backend> makeSdlBackend() { return std::make_unique<SdlBackend>(); }

}  // namespace media
