// Where the game's drawing lands in the window's pixels: scaled as large as
// fits with its shape kept and centred, black bars around it (a resized or
// full-screen window; media/viewport.h). Both the renderer and the mouse
// mapping work with it.
#pragma once

#include <SDL.h>

#include "media/viewport.h"

namespace media::sdl {

struct View {
  int drawW, drawH;
  float x, y, scale;
  // The picture in the drawable's pixels (what the renderer draws), and in
  // window coordinates (what mouse events and warps are given in; the same
  // unless the display has more pixels than window coordinates).
  Viewport picture, window;
};

// The view of a drawing of viewW x viewH in `window` as it is now.
View currentView(SDL_Window* window, int viewW, int viewH);

}  // namespace media::sdl
