/*
 * Stores, lists and opens the community levels kept in levels/community. keepCommunityLevel checks
 * a download's identity and playability before writing <id>.lvl and an <id>.txt info file.
 * keptCommunityLevels scans the folder, hashes every .lvl again and reads each info file back.
 * communityPlaySet wraps one kept level in a single-level set. Because each level is named by its
 * hash, the id both finds the file and is checked against its bytes whenever the file is listed.
 */
#include "level/community.h"

#include <algorithm>
#include <cstdint>

#include "level/level_file.h"
#include "media/media.h"

namespace {

constexpr std::string_view kInfoHeader = "Shardfall community level 1";

std::string infoPath(std::string_view id) { return std::string(kCommunityFolder) + "/" + std::string(id) + ".txt"; }

// "title" TAB text and "author" TAB text lines; neither may hold a line end
// or a tab (the server's titles and names cannot).
std::string formatInfo(const CommunityLevel& l) {
  return std::string(kInfoHeader) + "\r\ntitle\t" + l.title + "\r\nauthor\t" + l.author + "\r\n";
}

void readInfo(media::Media& m, CommunityLevel& l) {
  // A missing, unreadable or headerless info file leaves the title and author as the caller set
  // them.
  std::vector<uint8_t> raw;
  if (m.fileType(infoPath(l.id)) != 1 || !m.readAllBytes(infoPath(l.id), raw)) return;
  const std::string text(raw.begin(), raw.end());
  if (!text.starts_with(kInfoHeader)) return;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Lines may end in CRLF or LF; lines without a tab and unknown keys are skipped, and a
    // repeated key keeps its last value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
    if (key == "title") l.title = value;
    else if (key == "author") l.author = value;
  }
}

bool cleanText(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

std::string communityLevelPath(std::string_view id) {
  return std::string(kCommunityFolder) + "/" + std::string(id) + ".lvl";
}

bool isLevelIdentity(std::string_view id) {
  // The length is taken from levelIdentity's own output, so an id of any other length is refused.
  return id.size() == levelIdentity("").size() &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::vector<CommunityLevel> keptCommunityLevels(media::Media& m) {
  std::vector<CommunityLevel> out;
  const int dir = m.readDir(kCommunityFolder);
  if (!dir) return out;
  std::vector<std::string> ids;
  // The names are gathered and the listing is closed before any level file is read.
  for (std::string f = m.nextFile(dir); !f.empty(); f = m.nextFile(dir))
    if (f.size() > 4 && f.ends_with(".lvl") && isLevelIdentity(f.substr(0, f.size() - 4))) ids.push_back(f.substr(0, f.size() - 4));
  m.closeDir(dir);
  for (const std::string& id : ids) {
    std::vector<uint8_t> bytes;
    if (m.fileType(communityLevelPath(id)) != 1 || !m.readAllBytes(communityLevelPath(id), bytes)) continue;
    if (levelIdentity(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != id) continue;
    // The id stands as the title until readInfo finds one.
    CommunityLevel l{.id = id, .title = id, .downloaded = true};
    readInfo(m, l);
    out.push_back(std::move(l));
  }
  std::sort(out.begin(), out.end(), [](const CommunityLevel& a, const CommunityLevel& b) {
    // Levels with equal titles are ordered by id, so the list comes out the same on every run.
    return a.title != b.title ? a.title < b.title : a.id < b.id;
  });
  return out;
}

bool keepCommunityLevel(media::Media& m, const CommunityLevel& level, std::string_view bytes, std::string& why) {
  if (!isLevelIdentity(level.id)) {
    why = "the server named it oddly";
    return false;
  }
  if (levelIdentity(bytes) != level.id) {
    why = "the file that came is not the level asked for";
    return false;
  }
  if (std::string problem = levelProblem(parseLevel(bytes)); !problem.empty()) {
    why = "the game cannot play it (" + problem + ")";
    return false;
  }
  CommunityLevel info = level;
  // A title or author holding a tab or line end would break the info file's lines, so the title
  // falls back to the id and the author is left empty.
  if (!cleanText(info.title)) info.title = info.id;
  if (!cleanText(info.author)) info.author.clear();
  // The levels folder is created before the community folder inside it, and the level is written
  // before its info file.
  if (!m.createDir(kLevelSetsFolder) || !m.createDir(kCommunityFolder) ||
      !media::replaceFile(m, communityLevelPath(level.id), std::string(bytes)) ||
      !media::replaceFile(m, infoPath(level.id), formatInfo(info))) {
    why = "it could not be written to " + std::string(kCommunityFolder);
    return false;
  }
  return true;
}

LevelSet communityPlaySet(media::Media& m, const CommunityLevel& level) {
  LevelSet set{kCommunitySetId, "Community: " + level.title, {}};
  set.levels.push_back(checkedSetLevel(m, level.id, communityLevelPath(level.id)));
  return set;
}
