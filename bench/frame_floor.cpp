// The floor of the frame-cost benchmark (frame_cost.sh): the least a frame
// drawn through OpenGL costs on this machine. A bare SDL2 + OpenGL window of
// 800 x 600 that takes its events, clears and presents, paced at 60 frames
// per second the way the game paces its frames (16 or 17 ms, 60 frames a
// second exactly, a late frame moves the deadline up). Nothing of the game.
//
//   frame_floor STATS_FILE [SECONDS] [--image]
//
// writes one line per presented frame to STATS_FILE, as the game does with
// SHARDFALL_FRAME_STATS (frame number, commands, covered and drawn pixels,
// draw calls), and runs for SECONDS (default: until killed; 0 too).
//
// --image also draws one 64 x 64 image, alpha blended through the smallest
// shader that samples a texture, every frame: the least any picture drawn
// through OpenGL asks of the driver. Its resident memory shows what the
// driver itself takes once it compiles a shader (a software rasteriser
// keeps its shader compiler and code generator in memory from then on).
#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_opengl_glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr char kVertex[] = R"(#version 120
attribute vec2 aPos;
attribute vec2 aUv;
varying vec2 vUv;
void main() { gl_Position = vec4(aPos, 0.0, 1.0); vUv = aUv; }
)";
constexpr char kFragment[] = R"(#version 120
uniform sampler2D uTex;
varying vec2 vUv;
void main() { gl_FragColor = texture2D(uTex, vUv); }
)";

// The image's program, texture and vertex arrays, set up once; false when
// the driver lacks what it needs.
bool setUpImage() {
  auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
  auto createShader = reinterpret_cast<PFNGLCREATESHADERPROC>(get("glCreateShader"));
  auto shaderSource = reinterpret_cast<PFNGLSHADERSOURCEPROC>(get("glShaderSource"));
  auto compileShader = reinterpret_cast<PFNGLCOMPILESHADERPROC>(get("glCompileShader"));
  auto createProgram = reinterpret_cast<PFNGLCREATEPROGRAMPROC>(get("glCreateProgram"));
  auto attachShader = reinterpret_cast<PFNGLATTACHSHADERPROC>(get("glAttachShader"));
  auto bindAttrib = reinterpret_cast<PFNGLBINDATTRIBLOCATIONPROC>(get("glBindAttribLocation"));
  auto linkProgram = reinterpret_cast<PFNGLLINKPROGRAMPROC>(get("glLinkProgram"));
  auto getProgramiv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(get("glGetProgramiv"));
  auto useProgram = reinterpret_cast<PFNGLUSEPROGRAMPROC>(get("glUseProgram"));
  auto enableAttrib = reinterpret_cast<PFNGLENABLEVERTEXATTRIBARRAYPROC>(get("glEnableVertexAttribArray"));
  auto attribPointer = reinterpret_cast<PFNGLVERTEXATTRIBPOINTERPROC>(get("glVertexAttribPointer"));
  if (!createShader || !shaderSource || !compileShader || !createProgram || !attachShader || !bindAttrib ||
      !linkProgram || !getProgramiv || !useProgram || !enableAttrib || !attribPointer)
    return false;
  const GLuint program = createProgram();
  for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, kVertex}, std::pair{GL_FRAGMENT_SHADER, kFragment}}) {
    const GLuint s = createShader(type);
    const char* text = src;
    shaderSource(s, 1, &text, nullptr);
    compileShader(s);
    attachShader(program, s);
  }
  bindAttrib(program, 0, "aPos");
  bindAttrib(program, 1, "aUv");
  linkProgram(program);
  GLint linked = 0;
  getProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) return false;
  useProgram(program);

  // A disc: opaque inside, transparent outside, so blending has work to do.
  std::vector<unsigned char> texels(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      unsigned char* t = &texels[(y * 64 + x) * 4];
      const int dx = x - 32, dy = y - 32;
      t[0] = 230, t[1] = 180, t[2] = 60, t[3] = dx * dx + dy * dy < 900 ? 255 : 0;
    }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // 64 x 64 pixels in the middle of the 800 x 600 view, as two triangles.
  static const float quad[] = {-0.08f, -0.1067f, 0, 0, 0.08f, -0.1067f, 1, 0, 0.08f, 0.1067f, 1, 1,
                               -0.08f, -0.1067f, 0, 0, 0.08f, 0.1067f,  1, 1, -0.08f, 0.1067f, 0, 1};
  enableAttrib(0);
  enableAttrib(1);
  attribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), quad);
  attribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), quad + 2);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  bool image = false;
  if (argc > 2 && std::strcmp(argv[argc - 1], "--image") == 0) {
    image = true;
    --argc;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s STATS_FILE [SECONDS] [--image]\n", argv[0]);
    return 2;
  }
  std::FILE* stats = std::fopen(argv[1], "w");
  if (!stats) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* win = SDL_CreateWindow("frame floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
                                     SDL_WINDOW_OPENGL);
  SDL_GLContext ctx = win ? SDL_GL_CreateContext(win) : nullptr;
  if (!ctx) {
    std::fprintf(stderr, "OpenGL window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetSwapInterval(0);
  if (image && !setUpImage()) {
    std::fprintf(stderr, "OpenGL: cannot draw an image through a shader\n");
    return 1;
  }
  constexpr int rate = 60, period = 1000 / rate, remainder = 1000 - rate * period;
  const Uint32 start = SDL_GetTicks();
  Uint32 next = start;
  int accum = 0;
  bool quit = false;
  for (unsigned long long frame = 1; !quit; ++frame) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
      if (ev.type == SDL_QUIT) quit = true;  // SIGTERM or the window's close button
    glClearColor(100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (image) glDrawArrays(GL_TRIANGLES, 0, 6);
    next += period;
    accum += remainder;
    if (accum >= rate) {
      accum -= rate;
      next += 1;
    }
    const Uint32 now = SDL_GetTicks();
    const auto wait = static_cast<Sint32>(next - now);
    if (wait > 0)
      SDL_Delay(static_cast<Uint32>(wait));
    else
      next = now;
    SDL_GL_SwapWindow(win);
    if (image)
      std::fprintf(stats, "%llu 2 484096 484096 1\n", frame);
    else
      std::fprintf(stats, "%llu 1 480000 480000 0\n", frame);
    std::fflush(stats);
    if (seconds > 0 && SDL_GetTicks() - start >= static_cast<Uint32>(seconds * 1000)) break;
  }
  std::fclose(stats);
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return 0;
}
