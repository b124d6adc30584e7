/*
 * Keeps and stores a profile's Story progress per set id. cleared() updates it in memory, and
 * formatProgress turns it into tab-separated CRLF lines. parseProgress reads those lines back
 * strictly: any bad line rejects the whole file and leaves the progress empty. loadProgress tells
 * a missing file from a damaged one and moves a damaged one aside. saveProgress writes the
 * formatted text through media::replaceFile.
 */
#include "level/story.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/media.h"

void StoryProgress::cleared(const std::string& setId, const std::string& level, int index, int score, float time) {
  SetProgress& s = sets[setId];
  // furthest never goes back: clearing index 2 makes it at least 3, and replaying index 0
  // afterwards leaves it at 3.
  s.furthest = std::max(s.furthest, index + 1);
  auto it = s.best.find(level);
  // A first clear stores score and time as given. Later clears improve each on its own: 500 in 40
  // s and then 300 in 35 s keep 500 and 35 s.
  if (it == s.best.end()) {
    s.best[level] = {score, time};
    return;
  }
  it->second.score = std::max(it->second.score, score);
  it->second.time = std::min(it->second.time, time);
}

int StoryProgress::furthest(const std::string& setId) const {
  auto it = sets.find(setId);
  // A set never played reads as 0, the first level only.
  return it == sets.end() ? 0 : it->second.furthest;
}

namespace {
constexpr const char* kHeader = "Shardfall progress 1";

std::vector<std::string> splitTabs(const std::string& line) {
  // Starts with one empty field, so "" gives one field and "a\t\tb" gives three, the middle one
  // empty.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// A whole decimal number, nothing else; false otherwise.
bool wholeNumber(const std::string& s, long long lo, long long hi, long long& out) {
  // At most 12 characters keeps v below 10^12, so the sum cannot overflow long long; a lone "-" is
  // refused below.
  if (s.empty() || s.size() > 12) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool cleanField(const std::string& s) {
  // Ids and level names must be non-empty and free of tab, CR and LF, or the line would split into
  // other fields.
  return !s.empty() && s.find_first_of("\t\r\n") == std::string::npos;
}
}  // namespace

std::string formatProgress(const StoryProgress& p) {
  std::string out = std::string(kHeader) + "\r\n";
  for (const auto& [id, s] : p.sets) {
    out += "set\t" + id + "\t" + std::to_string(s.furthest) + "\r\n";
    for (const auto& [level, b] : s.best)
      out += "level\t" + id + "\t" + level + "\t" + std::to_string(b.score) + "\t" +
             std::to_string(static_cast<long long>(std::llround(b.time * 1000.0))) + "\r\n";
  }
  return out;
}

bool parseProgress(std::string_view bytes, StoryProgress& out, std::string& why) {
  out = StoryProgress();
  // Every line ends in CR LF: a file cut short ends without it.
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n") {
    why = "it ends in the middle of a line";
    return false;
  }
  int number = 0;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    const std::string line(bytes.substr(at, end - at));
    at = end + 2;
    ++number;
    // Clears the output on failure, so a rejected file never leaves half its records behind.
    auto bad = [&](const std::string& what) {
      why = "line " + std::to_string(number) + ": " + what;
      out = StoryProgress();
      return false;
    };
    if (number == 1) {
      if (line != kHeader) return bad("not a progress file");
      continue;
    }
    const std::vector<std::string> f = splitTabs(line);
    long long a = 0, b = 0;
    if (f[0] == "set" && f.size() == 3 && cleanField(f[1]) && wholeNumber(f[2], 0, 1000000, a)) {
      out.sets[f[1]].furthest = static_cast<int>(a);
    } else if (f[0] == "level" && f.size() == 5 && cleanField(f[1]) && cleanField(f[2]) &&
               wholeNumber(f[3], -1000000000, 1000000000, a) && wholeNumber(f[4], 0, 100000000000, b)) {
      out.sets[f[1]].best[f[2]] = {static_cast<int>(a), static_cast<float>(b) / 1000.0f};
    } else {
      return bad("\"" + line.substr(0, 40) + "\" is no progress record");
    }
  }
  if (number == 0) {
    why = "it is empty";
    return false;
  }
  return true;
}

std::string profileSideFile(const std::string& profileFile, const std::string& ending) {
  std::string base = profileFile;
  // "anna.pro" becomes "anna"; a name that is exactly ".pro", or ends otherwise, is kept whole.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pro") == 0) base.resize(base.size() - 4);
  return "profiles\\" + base + ending;
}

std::string progressPath(const std::string& profileFile) { return profileSideFile(profileFile, ".progress"); }

ProgressLoad loadProgress(media::Media& m, const std::string& path, StoryProgress& out, std::string& why) {
  out = StoryProgress();
  // fileType 0 is taken as no file: nothing played yet, and no reason is set.
  if (m.fileType(path) == 0) return ProgressLoad::Fresh;
  std::vector<uint8_t> raw;
  if (!m.readAllBytes(path, raw)) {
    why = "it cannot be read";
  } else if (parseProgress(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), out, why)) {
    return ProgressLoad::Loaded;
  }
  // Kept aside for whoever wants to look at it; the next save starts anew.
  m.renameFile(path, path + ".bad");
  out = StoryProgress();
  return ProgressLoad::Damaged;
}

bool saveProgress(media::Media& m, const std::string& path, const StoryProgress& p) {
  return media::replaceFile(m, path, formatProgress(p));
}
