/*
 * Gathers the level sets the chooser offers and names each level for its kept results. campaignSet
 * reads the embedded files under kCampaignPrefix, and playerSets reads each folder under levels/.
 * In both, the ".lvl" names are sorted, a set.txt first line may replace the title, and every
 * level goes through checkedSetLevel, which reads its records and keeps why it cannot be played.
 * allLevelSets joins them with the campaign first. levelIdentity hashes a file's bytes, and
 * onlineLevelName keeps the shipped default level's old name.
 */
#include "level/level_sets.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

#include "core/config.h"
#include "level/community.h"
#include "level/level_file.h"
#include "media/media.h"

std::string levelIdentity(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Only the first 6 bytes of the digest are used, each as two hex digits, high nibble first, so
  // the result is always 12 characters (byte 0x3f gives "3f").
  for (int i = 0; i < 6; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string onlineLevelName(media::Media& m, const std::string& path, std::string_view bytes) {
  // Only the path equal to levelFileName is compared with its embedded copy; if the bytes match
  // exactly it keeps highscoreLevelName, and any edit falls through to the hash.
  if (path == levelFileName) {
    std::vector<uint8_t> shipped;
    if (m.readAllBytes(std::string("incbin::") + levelFileName, shipped) &&
        std::string_view(reinterpret_cast<const char*>(shipped.data()), shipped.size()) == bytes)
      return highscoreLevelName;
  }
  return levelIdentity(bytes);
}

std::vector<int> LevelSet::playable() const {
  std::vector<int> out;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i].problem.empty()) out.push_back(static_cast<int>(i));
  return out;
}

namespace {

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The first line of a set's title file, without blanks around it.
std::string firstLine(const std::vector<uint8_t>& bytes) {
  std::string line;
  for (uint8_t c : bytes) {
    // Stops at the first CR or LF, so files with either line ending give the same title; an empty
    // file gives "".
    if (c == '\n' || c == '\r') break;
    line.push_back(static_cast<char>(c));
  }
  const size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
  // A line of only blanks leaves a at npos and gives "", so the caller keeps the folder's name; "
  // Easy \t" gives "Easy".
  return a == std::string::npos ? std::string() : line.substr(a, b - a + 1);
}

SetLevel checkedLevel(media::Media& m, const std::string& file, const std::string& path) {
  // Drops the last four characters, the ".lvl" both callers have already checked for.
  return checkedSetLevel(m, file.substr(0, file.size() - 4), path);
}

}  // namespace

SetLevel checkedSetLevel(media::Media& m, const std::string& name, const std::string& path) {
  SetLevel l{name, path, {}};
  std::vector<LevelRecord> records;
  // An unreadable file is still listed, with a reason, so the chooser shows it as unplayable
  // instead of dropping it.
  if (!readLevelRecords(m, path, records)) l.problem = "line 0: could not open file";
  else l.problem = levelProblem(records);
  return l;
}

LevelSet campaignSet(media::Media& m) {
  LevelSet set{"campaign", "Campaign", {}};
  const std::string prefix = kCampaignPrefix;
  std::vector<std::string> files;
  for (const media::EmbeddedFile& e : m.resources()) {
    // rfind at position 0 is a starts-with test on the resource name.
    if (e.name.rfind(prefix, 0) != 0) continue;
    const std::string file = e.name.substr(prefix.size());
    if (file == "set.txt") {
      const std::string t = firstLine(std::vector<uint8_t>(e.bytes, e.bytes + e.size));
      if (!t.empty()) set.title = t;
    } else if (endsWith(file, ".lvl")) {
      files.push_back(file);
    }
  }
  // Byte order, not numeric: "10_a" sorts before "2_b", so names need leading zeros ("03_ladder").
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) set.levels.push_back(checkedLevel(m, f, "incbin::" + prefix + f));
  return set;
}

std::vector<LevelSet> playerSets(media::Media& m, const std::string& folder) {
  std::vector<LevelSet> sets;
  const int dir = m.readDir(folder);
  // readDir gives 0 when the folder cannot be opened, which means no player sets.
  if (!dir) return sets;
  std::vector<std::string> names;
  // An empty name from nextFile ends the listing.
  for (std::string n = m.nextFile(dir); !n.empty(); n = m.nextFile(dir))
    if (n != "." && n != ".." && m.fileType(folder + "/" + n) == 2 &&
        // The community's downloads are a set of their own (community.h),
        // shown with their titles, not as a folder of hashes.
        !(folder == kLevelSetsFolder && n == kCommunityFolderName))
      names.push_back(n);
  m.closeDir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string base = folder + "/" + name;
    // The id is the folder's path, never a bare name: a folder called
    // "campaign" must not share the shipped campaign's progress.
    LevelSet set{folder + "/" + name, name, {}};
    std::vector<std::string> files;
    const int d = m.readDir(base);
    // A set folder that cannot be opened is skipped without a trace.
    if (!d) continue;
    for (std::string f = m.nextFile(d); !f.empty(); f = m.nextFile(d))
      if (endsWith(f, ".lvl") && f.size() > 4 && m.fileType(base + "/" + f) == 1) files.push_back(f);
    m.closeDir(d);
    // Folders holding no .lvl file give no set.
    if (files.empty()) continue;
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> title;
    if (m.fileType(base + "/set.txt") == 1 && m.readAllBytes(base + "/set.txt", title)) {
      const std::string t = firstLine(title);
      if (!t.empty()) set.title = t;
    }
    for (const std::string& f : files) set.levels.push_back(checkedLevel(m, f, base + "/" + f));
    sets.push_back(std::move(set));
  }
  return sets;
}

std::vector<LevelSet> allLevelSets(media::Media& m) {
  // The campaign is always at index 0, ahead of the player's sets.
  std::vector<LevelSet> sets{campaignSet(m)};
  for (LevelSet& s : playerSets(m)) sets.push_back(std::move(s));
  return sets;
}
