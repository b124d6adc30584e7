// Measures the length of each frame on the game's own clock: the millisecond
// clock less the time the frame loop waited for its window (g.awayMillis).
// The play clock and the countdown read the result (g.frameTime, seconds);
// everything else moves a fixed amount per frame.
#pragma once

#include <cstdint>

#include "app/replay.h"
#include "core/game.h"

class TFrameTimer {
 public:
  static void start(Game& g) { g.lastTickMillis = static_cast<int>(g.media.millisecs() - g.awayMillis); }
  // The frame loop waited `ms` for its window: not the game's time.
  static void away(Game& g, uint32_t ms) { g.awayMillis += ms; }
  static void tick(Game& g) {
    // Unsigned difference, so a wrap of the 32-bit clock still gives the
    // right (small) duration.
    // One reading serves both: the next frame's time starts exactly where
    // this one ends.
    uint32_t now = g.media.millisecs() - g.awayMillis;
    // A recording keeps the reading, a replay gives the recorded one back:
    // the recorded frame times are the ones the game used.
    if (g.tape) now = g.tape->frameClock(now);
    g.frameTime = static_cast<int32_t>(now - static_cast<uint32_t>(g.lastTickMillis)) * 0.001;
    g.lastTickMillis = static_cast<int>(now);
  }
};
