// The level file reader on arbitrary bytes. Besides the sanitizers' checks:
// records come in line order and end at the first line that stops the game,
// every number is finite and positions are whole, the verdict on whether a
// ball can break a brick agrees with its reason, and whatever the writer
// writes for the records reads back as the same bricks; and a level taken
// for sharing holds what the check promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol.h"
#include "game/brick_def.h"
#include "level/level_check.h"
#include "level/level_file.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool sameBrick(const BrickDef& a, const BrickDef& b) {
  return a.shapeId == b.shapeId && a.x == b.x && a.y == b.y && a.red == b.red && a.green == b.green &&
         a.blue == b.blue && a.alpha == b.alpha && a.hits == b.hits && a.powerUpKind == b.powerUpKind &&
         a.id == b.id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<LevelRecord> records = parseLevel(bytes);

  int line = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const LevelRecord& r = records[i];
    require(r.line > line);
    line = r.line;
    require(r.shapeId >= 1 || i + 1 == records.size());
    require(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.alpha));
    require(r.x == std::trunc(r.x) && r.y == std::trunc(r.y));
    require(r.xIsNumber || r.x == 0);
    require(r.yIsNumber || r.y == 0);
    require(canBeBroken(r) == whyUnbreakable(r).empty());
  }

  std::vector<LevelRecord> checked;
  if (publishProblem(bytes, &checked).empty()) {
    require(size <= protocol::maxLevelFileBytes && checked.size() == records.size());
    require(!checked.empty() && checked.size() <= protocol::maxLevelBricks);
    bool breakable = false;
    for (const LevelRecord& r : checked) {
      require(r.shapeId >= 1 && r.xIsNumber && r.yIsNumber && r.junkColumns.empty());
      require(r.x >= 0 && r.x <= kSharedFieldWidth && r.y >= 0 && r.y <= kSharedFieldHeight);
      breakable = breakable || canBeBroken(r);
    }
    require(breakable);
  }

  const std::vector<BrickDef> defs(records.begin(), records.end());
  const std::vector<LevelRecord> again = parseLevel(formatLevel(defs));
  require(again.size() == records.size());
  for (std::size_t i = 0; i < again.size(); ++i) require(sameBrick(again[i], records[i]));
  return 0;
}
