// The level file's text, without a game: reading its bytes into brick
// definitions and writing definitions back. The game's loader and saver
// (level.h), the level tool and the fuzzers all use these.
//
// One line per brick, eleven comma-separated fields in the order of
// BrickDef, CR LF line ends. Only complete lines (ending in LF) count. A
// line's fourteen cells wrap: a comma after the fourteenth goes back to the
// first, whose text grows on. Integers read as the game reads them
// (media::toInt), floats as decimal text; positions are truncated toward
// zero and held inside what an int can hold; every number is held finite,
// so whatever the writer writes reads back as the same value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/brick_def.h"

// One brick line of a level file, as the loader converts it.
struct LevelRecord : BrickDef {
  int line = 0;          // 1-based line number in the file
  // False when the field's text holds no number (it then reads as 0).
  bool xIsNumber = true, yIsNumber = true;
  // Columns (1-based, in bytes) where a field's text goes on after the
  // number the game reads from it ("400*000000" reads as 400): the rest is
  // ignored, as it always was, but it is hardly what the writer meant.
  std::vector<int> junkColumns;
};

// The records of a level file's bytes. A blank line (nothing but spaces,
// tabs or a CR) is no brick. They end with the first line whose shape id
// reads below 1: such a level cannot be loaded, so nothing after that line
// is ever used (and it is the last record).
std::vector<LevelRecord> parseLevel(std::string_view bytes);
// Why records cannot be loaded, in the level tool's words ("line 3: shape
// id 0 is below 1"); empty when they can.
std::string levelProblem(const std::vector<LevelRecord>& records);

// The line the game writes for a brick (without the line end). Values that
// would not read back (an infinite alpha, a position beyond an int) are
// written as the nearest value that does.
std::string formatLevelLine(const BrickDef& d);
// A whole level file: every line followed by CR LF.
std::string formatLevel(const std::vector<BrickDef>& bricks);

namespace media {
class Media;
}

// Reads and parses a level file through the media layer (embedded paths
// work too), and its bytes into `bytes` when given; false when it cannot be
// opened.
bool readLevelRecords(media::Media& m, const std::string& path, std::vector<LevelRecord>& out,
                      std::string* bytes = nullptr);
// Writes a level file so that the old file is replaced only by a completely
// written new one (written beside it first); false when it cannot be saved
// or the old file is marked read-only (it is then left as it is).
bool writeLevelFile(media::Media& m, const std::string& path, const std::vector<BrickDef>& bricks);
