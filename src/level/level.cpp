#include "level/level.h"

#include <cmath>

#include "app/game.h"
#include "game/brick.h"
#include "game/powerup.h"

namespace {

constexpr int kCells = 14;

// A position is read as a float and truncated toward zero; values that do not
// fit an int (or are not numbers at all) are held at the nearest end, or 0.
int truncPosition(const std::string& text) {
  float f = static_cast<float>(media::toDouble(text));
  if (std::isnan(f)) return 0;
  if (f >= 2147483520.0f) return 2147483520;
  if (f <= -2147483520.0f) return -2147483520;
  return static_cast<int>(f);
}

}  // namespace

bool readLevelRecords(media::Media& m, const std::string& path, std::vector<LevelRecord>& out) {
  out.clear();
  // First pass: count the line feeds.
  media::StreamPtr s = m.readFile(path);
  if (!s) return false;
  size_t lines = 0;
  for (int c; (c = s->readByte()) >= 0;)
    if (c == 10) ++lines;
  media::closeStream(s);

  // Second pass: fill a table of fourteen text cells per line. A comma after
  // the last cell wraps back to the first, whose text grows on; bytes after
  // the last line feed belong to no line.
  s = m.readFile(path);
  if (!s) return false;
  std::vector<std::string> table(lines * kCells);
  size_t line = 0;
  int field = 0;
  for (int c; (c = s->readByte()) >= 0;) {
    if (c == ',') {
      field = field == kCells - 1 ? 0 : field + 1;
    } else if (c == 10) {
      ++line;
      field = 0;
    } else if (line < lines) {
      table[line * kCells + field] += static_cast<char>(c);
    }
  }
  media::closeStream(s);

  out.reserve(lines);
  for (size_t i = 0; i < lines; ++i) {
    const std::string* f = &table[i * kCells];
    LevelRecord r;
    r.line = static_cast<int>(i + 1);
    r.shapeId = media::toInt(f[0]);
    r.x = truncPosition(f[1]);
    r.y = truncPosition(f[2]);
    r.red = media::toInt(f[3]);
    r.green = media::toInt(f[4]);
    r.blue = media::toInt(f[5]);
    r.alpha = static_cast<float>(media::toDouble(f[6]));
    r.hits = media::toInt(f[7]);
    r.powerUpKind = media::toInt(f[8]);
    r.id = media::toInt(f[9]);
    r.returnIt = media::toInt(f[10]);
    out.push_back(r);
  }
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
