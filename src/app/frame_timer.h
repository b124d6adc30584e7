// Measures the length of each frame on the millisecond clock. The play clock
// and the countdown read the result (g.frameTime, seconds); everything else
// moves a fixed amount per frame.
#pragma once

#include <cstdint>

#include "app/replay.h"
#include "core/game.h"

class TFrameTimer {
 public:
  static void start(Game& g) { g.lastTickMillis = static_cast<int>(g.media.millisecs()); }
  static void tick(Game& g) {
    // Unsigned difference, so a wrap of the 32-bit clock still gives the
    // right (small) duration.
    // One reading serves both: the next frame's time starts exactly where
    // this one ends.
    uint32_t now = g.media.millisecs();
    // A recording keeps the reading, a replay gives the recorded one back.
    if (g.tape) now = g.tape->frameClock(now);
    g.frameTime = static_cast<int32_t>(now - static_cast<uint32_t>(g.lastTickMillis)) * 0.001;
    g.lastTickMillis = static_cast<int>(now);
  }
};
