#include "media/viewport.h"

#include <algorithm>
#include <cmath>

namespace media {

bool Viewport::wholeScale() const { return scale == std::floor(scale); }

Viewport fitViewport(int windowW, int windowH, int gameW, int gameH) {
  Viewport v;
  v.gameW = gameW;
  v.gameH = gameH;
  if (windowW <= 0 || windowH <= 0 || gameW <= 0 || gameH <= 0) {
    v.w = gameW;
    v.h = gameH;
    return v;
  }
  // The sides compared in whole numbers, so a window of exactly twice the
  // size gets a scale of exactly 2 and no bar of a stray pixel.
  if (static_cast<long long>(windowW) * gameH <= static_cast<long long>(windowH) * gameW) {
    v.w = windowW;
    v.h = static_cast<int>((static_cast<long long>(windowW) * gameH + gameW / 2) / gameW);
    v.scale = static_cast<float>(windowW) / static_cast<float>(gameW);
  } else {
    v.h = windowH;
    v.w = static_cast<int>((static_cast<long long>(windowH) * gameW + gameH / 2) / gameH);
    v.scale = static_cast<float>(windowH) / static_cast<float>(gameH);
  }
  v.x = (windowW - v.w) / 2;
  v.y = (windowH - v.h) / 2;
  return v;
}

void windowToGame(const Viewport& v, int wx, int wy, float& gx, float& gy) {
  // Just inside the far edge: the last game pixel, never one past it.
  auto inside = [](float t, int size) { return std::clamp(t, 0.0f, std::nextafter(static_cast<float>(size), 0.0f)); };
  gx = inside((static_cast<float>(wx - v.x) + 0.5f) * static_cast<float>(v.gameW) / static_cast<float>(v.w), v.gameW);
  gy = inside((static_cast<float>(wy - v.y) + 0.5f) * static_cast<float>(v.gameH) / static_cast<float>(v.h), v.gameH);
}

void gameToWindow(const Viewport& v, int gx, int gy, int& wx, int& wy) {
  wx = v.x + static_cast<int>(std::floor((static_cast<float>(gx) + 0.5f) * static_cast<float>(v.w) /
                                         static_cast<float>(v.gameW)));
  wy = v.y + static_cast<int>(std::floor((static_cast<float>(gy) + 0.5f) * static_cast<float>(v.h) /
                                         static_cast<float>(v.gameH)));
}

}  // namespace media
