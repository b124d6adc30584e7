/*
 * Decides whether a level's bytes may be shared and explains a refusal, and lists warnings for one
 * record the game loads. publishProblem refuses oversize bytes before parsing, parses once, then
 * checks brick count, the loader's fatal problem and each record in file order, returning the
 * first message found. recordWarnings reports every issue of a record instead of stopping, using
 * the same wording helpers.
 */
#include "level/level_check.h"

#include <cstdio>

#include "core/protocol.h"
#include "game/brick_def.h"

namespace {

// %g drops needless zeros, so 800 prints as "800" and 12.5 as "12.5".
std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

std::string notANumber(const LevelRecord& r) {
  if (r.xIsNumber && r.yIsNumber) return {};
  return !r.xIsNumber && !r.yIsNumber ? "x and y are not numbers" : !r.xIsNumber ? "x is not a number"
                                                                                 : "y is not a number";
}

std::string junkAt(const LevelRecord& r, int column) {
  return "line " + std::to_string(r.line) + ", column " + std::to_string(column) + ": ";
}

const char* const kJunk = "the field goes on after its number";

}  // namespace

std::vector<std::string> recordWarnings(const LevelRecord& r) {
  std::vector<std::string> out;
  const std::string line = "line " + std::to_string(r.line) + ": warning: ";
  if (std::string why = notANumber(r); !why.empty()) out.push_back(line + why + " (read as 0)");
  for (const int column : r.junkColumns)
    out.push_back(junkAt(r, column) + "warning: " + kJunk + " (the rest is ignored)");
  if (!canBeBroken(r))
    out.push_back(line + "no ball can ever break this brick, so it does not count toward completing the level: " +
                  whyUnbreakable(r));
  if (r.powerUpKind > 13)
    out.push_back(line + "power-up kind " + std::to_string(r.powerUpKind) + " does not exist (the capsule does nothing)");
  return out;
}

std::string publishProblem(std::string_view bytes, std::vector<LevelRecord>* records) {
  std::vector<LevelRecord> own;
  // A caller's vector is filled in place, so it keeps what was read even on refusal; clearing it
  // first leaves it empty when the size check refuses.
  std::vector<LevelRecord>& recs = records ? *records : own;
  recs.clear();
  // Checked before reading: a huge file is refused without parsing it.
  if (bytes.size() > protocol::maxLevelFileBytes)
    return "the file has " + std::to_string(bytes.size()) + " bytes, more than the " +
           std::to_string(protocol::maxLevelFileBytes) + " a shared level may have";
  recs = parseLevel(bytes);
  if (recs.size() > protocol::maxLevelBricks)
    return "the level has " + std::to_string(recs.size()) + " bricks, more than the " +
           std::to_string(protocol::maxLevelBricks) + " a shared level may have";
  // levelProblem is the loader's own test, so a level the game would not load is never shared.
  if (std::string fatal = levelProblem(recs); !fatal.empty()) return fatal + " (the game does not load the level)";
  if (recs.empty()) return "the level has no bricks";
  bool completable = false;
  for (const LevelRecord& r : recs) {
    // What reads as 0 for want of a number is hardly what the designer
    // meant, and text after a number ("nan", "inf", "1x") is no number.
    if (std::string why = notANumber(r); !why.empty()) return "line " + std::to_string(r.line) + ": " + why;
    // Only the record's first junk column is named.
    if (!r.junkColumns.empty()) return junkAt(r, r.junkColumns.front()) + kJunk;
    // Written as a negation so a NaN coordinate fails too; edges are inclusive, so (800, 600)
    // passes and (801, 0) is refused.
    if (!(r.x >= 0 && r.x <= kSharedFieldWidth && r.y >= 0 && r.y <= kSharedFieldHeight))
      return "line " + std::to_string(r.line) + ": the brick at (" + number(r.x) + ", " + number(r.y) +
             ") lies off the " + number(kSharedFieldWidth) + " x " + number(kSharedFieldHeight) + " field";
    // One breakable brick is enough.
    completable = completable || canBeBroken(r);
  }
  if (!completable) return "no ball can break any brick, so the level can never be completed";
  return {};
}
