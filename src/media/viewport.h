// Where the game's 800 x 600 picture lands in a window of any size, and
// back: the picture is scaled as large as fits with its shape kept and
// centred, with black bars on the two sides that are left over. The real
// window draws through it and maps the pointer with it, so no screen of the
// game ever sees a window coordinate. Pure functions, no window needed.
#pragma once

namespace media {

struct Viewport {
  int x = 0, y = 0, w = 0, h = 0;  // the picture's rectangle in window pixels
  float scale = 1;                 // window pixels per game pixel
  int gameW = 0, gameH = 0;        // the picture's own size
  // A whole number of window pixels per game pixel (1x, 2x, ...).
  bool wholeScale() const;
};

// The picture of gameW x gameH in a window of windowW x windowH. A window
// without size (minimised) gets the picture unscaled.
Viewport fitViewport(int windowW, int windowH, int gameW, int gameH);

// The window pixel (wx, wy) to the game position of its centre (with the
// fraction: a window pixel is part of a game pixel when scaled up); a pixel
// in a bar or outside the window is taken to the nearest edge of the
// picture, so the result lies in [0, gameW) x [0, gameH). Its whole part is
// the game pixel that the window pixel shows.
void windowToGame(const Viewport& v, int wx, int wy, float& gx, float& gy);

// The window pixel that shows the game pixel (gx, gy): its centre's pixel.
void gameToWindow(const Viewport& v, int gx, int gy, int& wx, int& wy);

}  // namespace media
