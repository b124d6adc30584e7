#include "game/brick_def.h"

#include <cmath>
#include <cstdio>

namespace {

// Where a ball can touch a brick: its centre stays between the side walls
// and below the top bar, and it meets bricks only while the centre is above
// y = kBrickZoneEnd. The largest ball is 32.5 pixels across the radius
// ("Enlarge!" grows a ball only while its radius is at most 30, by 2.5 at a
// time).
constexpr float kFieldWidth = 800;
constexpr float kTopBar = 20;
constexpr float kLargestBallRadius = 32.5f;

bool hasImage(int shapeId) { return shapeId >= 1 && shapeId <= 6; }

bool positionIsNumber(const BrickDef& d) { return std::isfinite(d.x) && std::isfinite(d.y); }

// The box of a shape with an image at a position that is a number.
bool withinReach(const BrickDef& d) {
  const float hw = kBrickShapeSizes[d.shapeId - 1][0] / 2, hh = kBrickShapeSizes[d.shapeId - 1][1] / 2;
  return d.x + hw > 0 && d.x - hw < kFieldWidth && d.y + hh > kTopBar &&
         d.y - hh < kBrickZoneEnd + kLargestBallRadius;
}

std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

}  // namespace

bool tooLowToStrike(const BrickDef& d) {
  if (!hasImage(d.shapeId) || !positionIsNumber(d)) return false;
  return d.y - kBrickShapeSizes[d.shapeId - 1][1] / 2 >= kBrickZoneEnd + kLargestBallRadius;
}

bool canBeBroken(const BrickDef& d) {
  return d.hits >= 1 && hasImage(d.shapeId) && positionIsNumber(d) && withinReach(d);
}

std::string whyUnbreakable(const BrickDef& d) {
  std::string why;
  auto add = [&](const std::string& reason) { why += (why.empty() ? "" : "; ") + reason; };
  if (d.hits < 1) add("it takes " + std::to_string(d.hits) + " hits (a brick needs at least 1)");
  if (!hasImage(d.shapeId)) add("shape id " + std::to_string(d.shapeId) + " has no image");
  if (!positionIsNumber(d)) {
    add("its position is not a number");
  } else if (hasImage(d.shapeId) && !withinReach(d)) {
    const std::string at = "(" + number(d.x) + ", " + number(d.y) + ")";
    if (tooLowToStrike(d))
      add("its position " + at + " lies below the zone where balls meet bricks");
    else
      add("its position " + at + " lies off the play field");
  }
  return why;
}
