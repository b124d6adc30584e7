// A brick as it is created: the arguments of TBrick::create, which are also
// the fields of one line of a level file (same order). Positions are the
// brick's centre; the level file and the editor's copies give whole pixels.
#pragma once

#include <string>

struct BrickDef {
  int shapeId = 1;          // 1..6 are the six shapes; below 1 is fatal, above 6 has no image
  float x = 0, y = 0;
  int red = 255, green = 255, blue = 255;
  float alpha = 1.0f;
  int hits = 1;             // blows it takes; 0 or less: never destroyed
  int powerUpKind = 0;      // the capsule it holds, 0 = none
  int id = 0;               // 0 takes the next free number, above 0 is kept
  int returnIt = 0;         // always 0 in files; no effect
};

// The id a brick created from `defId` gets while `nextBrickId` is the next
// free number: 0 takes that number, a positive id is kept, a negative one
// leaves the brick at 0.
inline int createdBrickId(int defId, int nextBrickId) {
  if (defId == 0) return nextBrickId;
  return defId > 0 ? defId : 0;
}

// Width and height of the six shapes, by shape id - 1.
inline constexpr float kBrickShapeSizes[6][2] = {{10, 10}, {20, 20}, {30, 30}, {40, 40}, {10, 30}, {30, 10}};

// Whether a ball can ever break the brick: it needs at least one hit, a
// shape with an image (ids 1..6) and a position, a number, inside the reach
// of the balls above the paddle's zone. A brick that cannot be broken does
// not count toward completing the level.
bool canBeBroken(const BrickDef& d);
// Whether the brick lies so low that no ball can ever reach it: balls meet
// bricks only while their centre is above y = kBrickZoneEnd, and even the
// largest ball reaches no further than its radius below that. Such a brick
// cannot be broken (canBeBroken is false).
inline constexpr float kBrickZoneEnd = 288;
bool tooLowToStrike(const BrickDef& d);
// Why it cannot be broken, in a designer's words ("" when it can).
std::string whyUnbreakable(const BrickDef& d);
