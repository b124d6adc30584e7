// The floor of the frame-cost benchmark (frame_cost.sh): the least a frame
// drawn through OpenGL costs on this machine. A bare SDL2 + OpenGL window of
// 800 x 600 that takes its events, clears and presents, paced at 60 frames
// per second the way the game paces its frames (16 or 17 ms, 60 frames a
// second exactly, a late frame moves the deadline up). Nothing of the game.
//
//   frame_floor STATS_FILE [SECONDS]
//
// writes one line per presented frame to STATS_FILE, as the game does with
// SHARDFALL_FRAME_STATS (frame number, commands, covered and drawn pixels,
// draw calls), and runs for SECONDS (default: until killed).
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STATS_FILE [SECONDS]\n", argv[0]);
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
