/*
 * Checks and converts level names, where a level is a set folder and a name inside kLevelsFolder,
 * each part limited to ASCII letters, digits and a few punctuation marks, at most
 * kMaxLevelNameLength long and not a reserved device name. parseLevelName turns typed text into a
 * set and a name, taking the current set (or kDefaultSet) when no slash is typed. levelNameOfPath
 * splits a path back into those two parts. listLevelFiles starts with an entry for levelFileName
 * with an empty set, then adds each set/name.lvl that passes the same check, so it lists only
 * names Save as would accept.
 */
#include "level/level_paths.h"

#include <algorithm>
#include <cctype>

#include "core/config.h"
#include "media/media.h"

namespace {

bool allowedChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes of 128 and above are refused before isalnum, whose answer for them would depend on the
  // locale.
  if (u >= 128) return false;
  return std::isalnum(u) != 0 || std::string_view(" -_.()'=,+").find(c) != std::string_view::npos;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool reservedDevice(std::string_view part) {
  // Up to the first dot: "nul.lvl" is the device as much as "nul".
  const std::string stem = lower(part.substr(0, part.find('.')));
  static constexpr const char* kNames[] = {"con", "prn", "aux", "nul"};
  for (const char* n : kNames)
    if (stem == n) return true;
  // Only COM1–COM9 and LPT1–LPT9 count: "lpt3.lvl" has stem "lpt3" and is refused, while "com0"
  // and "com10" pass.
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

bool endsWithLvl(std::string_view s) { return s.size() >= 4 && lower(s.substr(s.size() - 4)) == ".lvl"; }

}  // namespace

// Characters are checked before dots and spaces, so the first bad character is what gets reported:
// "a\tb" gives the control-character message. An empty result means the part is acceptable.
std::string levelNamePartProblem(std::string_view part) {
  if (part.empty()) return "is empty";
  if (part.size() > kMaxLevelNameLength)
    return "is longer than " + std::to_string(kMaxLevelNameLength) + " characters";
  for (char c : part) {
    if (allowedChar(c)) continue;
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return "holds a control character";
    if (u >= 128) return "holds a character outside plain letters and digits";
    return std::string("holds the character '") + c + "'";
  }
  if (part.front() == '.') return "begins with a dot";
  if (part.back() == '.') return "ends with a dot";
  if (part.front() == ' ' || part.back() == ' ') return "begins or ends with a space";
  if (reservedDevice(part)) return "is a name some systems keep for a device";
  return {};
}

std::string parseLevelName(std::string_view typed, std::string_view currentSet, LevelName& out) {
  // out is cleared first, so on any error it holds empty parts.
  out = {};
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  std::string_view set = currentSet.empty() ? std::string_view(kDefaultSet) : currentSet, name = typed;
  const size_t slash = typed.find('/');
  if (slash != std::string_view::npos) {
    set = typed.substr(0, slash);
    name = typed.substr(slash + 1);
    if (name.find('/') != std::string_view::npos) return "only one / may part the set from the name";
  }
  // "pack/x.lvl" and "pack/x" name the same level; "x.lvl.lvl" loses only one suffix.
  if (endsWithLvl(name)) name.remove_suffix(4);
  if (std::string p = levelNamePartProblem(set); !p.empty()) return "the set " + p;
  if (std::string p = levelNamePartProblem(name); !p.empty()) return "the name " + p;
  out.set = set;
  out.name = name;
  return {};
}

bool levelNameOfPath(std::string_view path, LevelName& out) {
  const std::string prefix = std::string(kLevelsFolder) + "/";
  // The set and name taken from the path are not checked here.
  if (!path.starts_with(prefix) || !endsWithLvl(path)) return false;
  path.remove_prefix(prefix.size());
  path.remove_suffix(4);
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) return false;
  out.set = path.substr(0, slash);
  out.name = path.substr(slash + 1);
  return true;
}

std::vector<LevelFileEntry> listLevelFiles(media::Media& m) {
  std::vector<LevelFileEntry> out;
  out.push_back({"", levelFileName, levelFileName});
  std::vector<std::string> sets, files;
  if (!m.listFolder(kLevelsFolder, sets)) return out;
  std::sort(sets.begin(), sets.end());
  for (const std::string& set : sets) {
    // Only what Save as could have made: a folder it would refuse to name
    // could not be saved into either.
    if (!levelNamePartProblem(set).empty()) continue;
    const std::string folder = std::string(kLevelsFolder) + "/" + set;
    if (!m.listFolder(folder, files)) continue;
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      // A file named just ".lvl" would leave an empty name.
      if (!endsWithLvl(f) || f.size() == 4) continue;
      const std::string name = f.substr(0, f.size() - 4);
      if (!levelNamePartProblem(name).empty()) continue;
      out.push_back({set, name, folder + "/" + f});
    }
  }
  return out;
}
