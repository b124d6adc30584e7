// The top bar (score, time, lives, side walls) and the layer drawn over every
// screen: the modal notification window and the pointer.
#pragma once

#include <string>
#include <utility>

class Game;

void drawHud(Game& g);
void drawDebugOverlay(Game& g);
// Minutes and seconds texts of a play time, as the HUD shows them: 65 s gives
// ("1", "5.00"); the seconds are cut, not rounded, after two decimals.
std::pair<std::string, std::string> formatPlayTime(float seconds);

class TTopLayer {
 public:
  explicit TTopLayer(Game& g) : g_(g) {}
  void draw();

 private:
  Game& g_;
};
