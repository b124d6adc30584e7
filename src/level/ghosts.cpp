/*
 * Keeps each profile's best-run recordings in a folder beside the profile file. For each level the
 * folder holds <level>.sfr with the recording and <level>.best with its time as text. keepGhost
 * writes both files. keptGhostTime and keptGhosts read a time back only when the recording file is
 * also present. forgetGhosts removes these files, together with any .tmp file, from the folder.
 */
#include "level/ghosts.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "level/story.h"
#include "media/media.h"

namespace {

constexpr const char* kRecordingEnd = ".sfr";
constexpr const char* kTimeEnd = ".best";

bool endsWith(const std::string& s, const std::string& end) {
  // The name must be longer than the ending, so a file named just .sfr yields no level.
  return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// A level name is a file name here: only what the online tables allow in
// one (letters, digits, '-', '_') is taken, so no name reaches outside the
// folder.
bool plainName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

bool parseTime(const std::string& text, float& time) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  while (end && (*end == '\n' || *end == '\r' || *end == ' ')) ++end;
  if (end == text.c_str() || !end || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 1e7) return false;
  time = static_cast<float>(v);
  return true;
}

}  // namespace

std::string ghostFolder(const std::string& profileFile) {
  return profileFile.empty() ? "" : profileSideFile(profileFile, ".ghosts");
}

std::string ghostRecordingPath(const std::string& folder, const std::string& level) {
  return folder + "\\" + level + kRecordingEnd;
}

bool keptGhostTime(media::Media& m, const std::string& folder, const std::string& level, float& time) {
  if (folder.empty() || !plainName(level) || m.fileType(ghostRecordingPath(folder, level)) != 1) return false;
  std::vector<uint8_t> bytes;
  if (!m.readAllBytes(folder + "\\" + level + kTimeEnd, bytes) || bytes.size() > 64) return false;
  return parseTime(std::string(bytes.begin(), bytes.end()), time);
}

std::map<std::string, float> keptGhosts(media::Media& m, const std::string& folder) {
  std::map<std::string, float> out;
  std::vector<std::string> names;
  if (folder.empty() || !m.listFolder(folder, names)) return out;
  for (const std::string& n : names) {
    if (!endsWith(n, kRecordingEnd)) continue;
    // Four is the length of the .sfr ending.
    const std::string level = n.substr(0, n.size() - 4);
    float t = 0;
    if (keptGhostTime(m, folder, level, t)) out[level] = t;
  }
  return out;
}

bool keepGhost(media::Media& m, const std::string& folder, const std::string& level, const std::string& recording,
               float time) {
  if (folder.empty() || !plainName(level)) return false;
  if (m.fileType(folder) != 2 && !m.createDir(folder)) return false;
  char text[64];
  // Nine significant digits are enough for a float to read back as the same value.
  std::snprintf(text, sizeof text, "%.9g\n", static_cast<double>(time));
  // The time file is written only after the recording has been written.
  return media::replaceFile(m, ghostRecordingPath(folder, level), recording) &&
         media::replaceFile(m, folder + "\\" + level + kTimeEnd, text);
}

void forgetGhosts(media::Media& m, const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty() || !m.listFolder(folder, names)) return;
  for (const std::string& n : names)
    if (endsWith(n, kRecordingEnd) || endsWith(n, kTimeEnd) || endsWith(n, ".tmp")) m.deleteFile(folder + "\\" + n);
}
