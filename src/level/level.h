// The level file: one line per brick, eleven comma-separated fields in the
// order of TBrick::create, CR LF line ends.
#pragma once

#include <string>
#include <vector>

#include "media/media.h"

class Game;
class TBrick;

// One brick line of a level file, converted as the loader converts it.
struct LevelRecord {
  int line = 0;          // 1-based line number in the file
  int shapeId = 0;
  int x = 0, y = 0;
  int red = 0, green = 0, blue = 0;
  float alpha = 0;
  int hits = 0;
  int powerUpKind = 0;
  int id = 0;
  int returnIt = 0;
};

// Reads a level file into records without creating anything (false when the
// file cannot be opened). Only complete lines (ending in LF) count, and the
// records end with the first line whose shape id reads below 1 (loading stops
// there with a fatal error).
bool readLevelRecords(media::Media& m, const std::string& path, std::vector<LevelRecord>& out);

// The line saveLevel writes for a brick (without the line end).
std::string formatBrickLine(const TBrick& b);

// Writes g.bricks (renumbered 1..N first). The old file is replaced only by a
// completely written new one; false (and a log line) when it cannot be saved.
bool saveLevel(Game& g, const std::string& path);
// Replaces the level with the file's bricks; fatal when it cannot be opened.
void loadLevel(Game& g, const std::string& path);
// Ids 1..N in list order.
void renumberBricks(Game& g);
