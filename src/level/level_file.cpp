#include "level/level_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "media/media.h"

namespace {

constexpr int kCells = 14;
constexpr float kFloatMax = std::numeric_limits<float>::max();
// The largest float an int can hold: positions are held inside it.
constexpr float kPositionMax = 2147483520.0f;

// Text to a 32-bit float as the loader reads it: decimal text to double,
// then narrowed. Beyond the float range it is held at the largest finite
// value of its sign, which the writer writes and the reader reads back as
// the same value (an infinity would be written "inf" and read back as 0).
float toFloat(const std::string& text, bool* isNumber = nullptr) {
  const double d = media::toDouble(text, isNumber);
  if (d > kFloatMax) return kFloatMax;
  if (d < -kFloatMax) return -kFloatMax;
  return static_cast<float>(d);
}

// A position is read as a float and truncated toward zero; values that do not
// fit an int (or are not numbers at all) are held at the nearest end, or 0.
float truncPosition(float f) {
  if (std::isnan(f)) return 0;
  if (f >= kPositionMax) return kPositionMax;
  if (f <= -kPositionMax) return -kPositionMax;
  return static_cast<float>(static_cast<int>(f));
}

bool blankChar(char c) { return c == ' ' || c == '\t' || c == '\r'; }

LevelRecord toRecord(const std::string (&f)[kCells], const std::vector<int> (&cols)[kCells], int line) {
  LevelRecord r;
  r.line = line;
  r.shapeId = media::toInt(f[0]);
  r.x = truncPosition(toFloat(f[1], &r.xIsNumber));
  r.y = truncPosition(toFloat(f[2], &r.yIsNumber));
  r.red = media::toInt(f[3]);
  r.green = media::toInt(f[4]);
  r.blue = media::toInt(f[5]);
  r.alpha = toFloat(f[6]);
  r.hits = media::toInt(f[7]);
  r.powerUpKind = media::toInt(f[8]);
  r.id = media::toInt(f[9]);
  r.returnIt = media::toInt(f[10]);
  // Text after a field's number: the fields 1, 2 and 6 are decimal
  // fractions, the others whole numbers. A position that is no number at all
  // has a warning of its own.
  for (int k = 0; k <= 10; ++k) {
    if ((k == 1 && !r.xIsNumber) || (k == 2 && !r.yIsNumber)) continue;
    const std::string& text = f[k];
    size_t i = k == 1 || k == 2 || k == 6 ? media::doubleEnd(text) : media::intEnd(text);
    while (i < text.size() && blankChar(text[i])) ++i;
    if (i < text.size()) r.junkColumns.push_back(cols[k][i]);
  }
  return r;
}

// What the writer writes for a float: finite, and for positions inside what
// the reader holds them to.
float forFile(float v, float limit) {
  if (std::isnan(v)) return 0;
  if (v > limit) return limit;
  if (v < -limit) return -limit;
  return v;
}

}  // namespace

std::vector<LevelRecord> parseLevel(std::string_view bytes) {
  std::vector<LevelRecord> out;
  // Bytes after the last line feed belong to no line and are not even kept.
  const size_t end = bytes.rfind('\n');
  if (end == std::string_view::npos) return out;
  // Each line is converted as soon as it is complete, so a file of millions
  // of empty lines costs no table.
  std::string cells[kCells];
  std::vector<int> columns[kCells];   // the column of each byte of a cell
  int field = 0;
  int line = 0;
  size_t lineStart = 0;
  bool blank = true;   // nothing but blanks so far (a text editor's empty last line)
  for (size_t i = 0; i <= end; ++i) {
    const char c = bytes[i];
    if (c == ',') {
      field = field == kCells - 1 ? 0 : field + 1;
      blank = false;
    } else if (c == '\n') {
      ++line;
      if (!blank) out.push_back(toRecord(cells, columns, line));
      for (std::string& cell : cells) cell.clear();
      for (std::vector<int>& cell : columns) cell.clear();
      field = 0;
      lineStart = i + 1;
      blank = true;
      // A shape id below 1 keeps the level from loading: nothing after
      // that line is ever used.
      if (!out.empty() && out.back().shapeId < 1) break;
    } else {
      cells[field] += c;
      columns[field].push_back(static_cast<int>(std::min<size_t>(i - lineStart + 1, INT32_MAX)));
      if (!blankChar(c)) blank = false;
    }
  }
  return out;
}

std::string formatLevelLine(const BrickDef& d) {
  using media::fmtFloat;
  return std::to_string(d.shapeId) + "," + fmtFloat(forFile(d.x, kPositionMax)) + "," +
         fmtFloat(forFile(d.y, kPositionMax)) + "," + std::to_string(d.red) + "," + std::to_string(d.green) +
         "," + std::to_string(d.blue) + "," + fmtFloat(forFile(d.alpha, kFloatMax)) + "," +
         std::to_string(d.hits) + "," + std::to_string(d.powerUpKind) + "," + std::to_string(d.id) + ",0";
}

std::string formatLevel(const std::vector<BrickDef>& bricks) {
  std::string out;
  for (const BrickDef& d : bricks) out += formatLevelLine(d) + "\r\n";
  return out;
}

bool readLevelRecords(media::Media& m, const std::string& path, std::vector<LevelRecord>& out, std::string* bytes) {
  out.clear();
  std::vector<uint8_t> raw;
  if (!m.readAllBytes(path, raw)) return false;
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  out = parseLevel(text);
  if (bytes) bytes->assign(text);
  return true;
}

std::string levelProblem(const std::vector<LevelRecord>& records) {
  for (const LevelRecord& r : records)
    if (r.shapeId < 1) return "line " + std::to_string(r.line) + ": shape id " + std::to_string(r.shapeId) + " is below 1";
  return {};
}

bool writeLevelFile(media::Media& m, const std::string& path, const std::vector<BrickDef>& bricks) {
  // The new file replaces the old by renaming, which a read-only mark on the
  // old one would not stop: a file the designer protected is left alone.
  if (m.fileReadOnly(path)) return false;
  return media::replaceFile(m, path, formatLevel(bricks));
}
