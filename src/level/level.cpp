#include "level/level.h"

#include <cmath>
#include <limits>

#include "app/game.h"
#include "game/brick.h"
#include "game/powerup.h"

namespace {

constexpr int kCells = 14;

// Text to a 32-bit float as the loader reads it: the C library's conversion
// to double, then narrowed (values beyond the float range become infinite
// rather than undefined).
float toFloat(const std::string& text) {
  const double d = media::toDouble(text);
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// A position is read as a float and truncated toward zero; values that do not
// fit an int (or are not numbers at all) are held at the nearest end, or 0.
int truncPosition(const std::string& text) {
  float f = toFloat(text);
  if (std::isnan(f)) return 0;
  if (f >= 2147483520.0f) return 2147483520;
  if (f <= -2147483520.0f) return -2147483520;
  return static_cast<int>(f);
}

LevelRecord toRecord(const std::string (&f)[kCells], int line) {
  LevelRecord r;
  r.line = line;
  r.shapeId = media::toInt(f[0]);
  r.x = truncPosition(f[1]);
  r.y = truncPosition(f[2]);
  r.red = media::toInt(f[3]);
  r.green = media::toInt(f[4]);
  r.blue = media::toInt(f[5]);
  r.alpha = toFloat(f[6]);
  r.hits = media::toInt(f[7]);
  r.powerUpKind = media::toInt(f[8]);
  r.id = media::toInt(f[9]);
  r.returnIt = media::toInt(f[10]);
  return r;
}

}  // namespace

bool readLevelRecords(media::Media& m, const std::string& path, std::vector<LevelRecord>& out) {
  out.clear();
  // First pass: count the line feeds, so that text after the last one is
  // not even kept.
  media::StreamPtr s = m.readFile(path);
  if (!s) return false;
  int lines = 0;
  for (int c; (c = s->readByte()) >= 0;)
    if (c == 10 && lines < std::numeric_limits<int>::max()) ++lines;
  media::closeStream(s);

  s = m.readFile(path);
  if (!s) return false;
  // Fourteen text cells per line. A comma after the last cell wraps back to
  // the first, whose text grows on; a line feed completes the line, and bytes
  // after the last one belong to no line. Each line is converted as soon as
  // it is complete, so a file of millions of empty lines costs no table.
  std::string cells[kCells];
  int field = 0;
  int line = 0;
  for (int c; (c = s->readByte()) >= 0;) {
    if (c == ',') {
      field = field == kCells - 1 ? 0 : field + 1;
    } else if (c == 10) {
      if (line >= lines) break;   // the file grew between the two passes
      out.push_back(toRecord(cells, ++line));
      for (std::string& cell : cells) cell.clear();
      field = 0;
      // Creation stops with a fatal error at a shape id below 1: nothing
      // after that line is ever used.
      if (out.back().shapeId < 1) break;
    } else if (line < lines) {
      cells[field] += static_cast<char>(c);
    }
  }
  media::closeStream(s);
  return true;
}

std::string formatBrickLine(const TBrick& b) {
  using media::fmtFloat;
  return std::to_string(b.shapeId) + "," + fmtFloat(b.x) + "," + fmtFloat(b.y) + "," +
         std::to_string(b.red) + "," + std::to_string(b.green) + "," + std::to_string(b.blue) + "," +
         fmtFloat(b.alpha) + "," + std::to_string(b.hits) + "," + std::to_string(b.powerUpKind) +
         "," + std::to_string(b.id) + ",0";
}

void renumberBricks(Game& g) {
  int id = 1;
  for (const auto& b : g.bricks) b->id = id++;
}

bool saveLevel(Game& g, const std::string& path) {
  renumberBricks(g);
  // Written beside the old file first, so that a failed save never leaves a
  // half-written or empty level behind.
  const std::string tmp = path + ".tmp";
  const std::string failure = "could not save level to " + path;
  media::StreamPtr s = g.media.writeFile(tmp);
  if (!s) {
    g.logLine(failure);
    return false;
  }
  bool ok = true;
  for (const auto& b : g.bricks) ok = media::writeLine(s, formatBrickLine(*b)) && ok;
  media::closeStream(s);
  ok = ok && s->ok();
  if (!ok || !g.media.renameFile(tmp, path)) {
    g.media.deleteFile(tmp);
    g.logLine(failure);
    return false;
  }
  return true;
}

void loadLevel(Game& g, const std::string& path) {
  std::vector<LevelRecord> records;
  if (!readLevelRecords(g.media, path, records)) g.fatal("could not open file openfile");
  g.poweruplist.clear();
  g.bricks.clear();
  g.selectionlist.clear();
  for (const LevelRecord& r : records)
    TBrick::create(g, r.shapeId, r.x, r.y, r.red, r.green, r.blue, r.alpha, r.hits, r.powerUpKind,
                   r.id, r.returnIt);
}
