// Where the game's drawing lands in the window's pixels: the whole window
// when it has the requested size, otherwise scaled as large as fits and
// centred, keeping the shape (a full-screen mode that could not be set to
// the exact size gets black borders instead of a stretched picture). Both
// the renderer and the mouse mapping work with it.
#pragma once

#include <SDL.h>

namespace media::sdl {

struct View {
  int drawW, drawH;
  float x, y, scale;
  float pixelRatioX, pixelRatioY;  // drawable pixels per window coordinate
};

// The view of a drawing of viewW x viewH in `window` as it is now.
View currentView(SDL_Window* window, int viewW, int viewH);

}  // namespace media::sdl
