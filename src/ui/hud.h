// The top bar (score, time, lives, side walls) and the layer drawn over every
// screen: the modal notification window and the pointer.
#pragma once

#include <string>
#include <utility>

class Game;

void drawHud(Game& g);
void drawDebugOverlay(Game& g);
// Minutes and seconds texts of a play time: 65 s gives ("1", "05.00"); the
// seconds have two digits before the point and are cut, not rounded, after
// two decimals (a time never shows more than was played).
std::pair<std::string, std::string> formatPlayTime(float seconds);
// A time as every screen shows it, M:SS.ss: 188.25 s gives "3:08.25".
std::string formatClock(float seconds);

class TTopLayer {
 public:
  explicit TTopLayer(Game& g) : g_(g) {}
  void draw();

 private:
  Game& g_;
};
