#include "menu/settings.h"

#include <algorithm>

#include "core/game.h"
#include "online/server_client.h"
#include "ui/widgets.h"

namespace {

// Larger than any settings file the game writes by far: anything bigger is
// not one.
constexpr size_t kMostBytes = 64 * 1024;

std::string trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

bool readSwitch(const std::string& v, bool& out) {
  const std::string l = media::lower(v);
  if (l == "on" || l == "yes" || l == "true" || l == "1") out = true;
  else if (l == "off" || l == "no" || l == "false" || l == "0") out = false;
  else return false;
  return true;
}

const char* onOff(bool v) { return v ? "on" : "off"; }

// WxH: a window size the game can show its picture in, from a quarter of
// it up to a large screen's.
bool readSize(const std::string& v, int& w, int& h) {
  const size_t x = v.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x > 5 || v.size() - x - 1 == 0 || v.size() - x - 1 > 5) return false;
  auto digits = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string a = trimmed(std::string_view(v).substr(0, x)), b = trimmed(std::string_view(v).substr(x + 1));
  if (a.empty() || b.empty() || !digits(a) || !digits(b)) return false;
  const int rw = std::stoi(a), rh = std::stoi(b);
  if (rw < 200 || rh < 150 || rw > 16384 || rh > 16384) return false;
  w = rw;
  h = rh;
  return true;
}

// A setting of the file: an on/off one names its flag; any other reads and
// writes its value itself.
struct Key {
  const char* name;
  bool TSettings::*onOffFlag = nullptr;
  // False when the value cannot be taken; `why` then says what it should be.
  bool (*read)(const std::string& value, TSettings& s, std::string& why) = nullptr;
  std::string (*write)(const TSettings& s) = nullptr;

  bool readValue(const std::string& value, TSettings& s, std::string& why) const {
    if (!onOffFlag) return read(value, s, why);
    if (readSwitch(value, s.*onOffFlag)) return true;
    why = "should be on or off";
    return false;
  }
  std::string writeValue(const TSettings& s) const { return onOffFlag ? onOff(s.*onOffFlag) : write(s); }
};

// Every setting the file knows, in the order it is written.
const Key kKeys[] = {
    {"sound", &TSettings::sound},
    {"sound_volume", nullptr,
     [](const std::string& v, TSettings& s, std::string& why) {
       const bool digits = !v.empty() && v.size() <= 3 &&
                           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
       if (digits && std::stoi(v) <= 100) {
         s.volume = std::stoi(v);
         return true;
       }
       why = "should be a number from 0 to 100";
       return false;
     },
     [](const TSettings& s) { return std::to_string(s.volume); }},
    {"server", nullptr,
     [](const std::string& v, TSettings& s, std::string& why) {
       // Checked without looking the host up: a name that cannot be found
       // today (no network) is still the player's choice.
       if (!checkServerAddress(v, why)) return false;
       s.server = v;
       return true;
     },
     [](const TSettings& s) { return s.server; }},
    {"online_highscores", &TSettings::highscores},
    {"slow_motion_right_button", &TSettings::slowMotion},
    {"fullscreen", &TSettings::fullscreen},
    {"window_size", nullptr,
     [](const std::string& v, TSettings& s, std::string& why) {
       if (readSize(v, s.windowW, s.windowH)) return true;
       why = "should be WIDTHxHEIGHT, from 200x150 to 16384x16384";
       return false;
     },
     [](const TSettings& s) { return std::to_string(s.windowW) + "x" + std::to_string(s.windowH); }},
};

// mkdir -p: every missing folder on the way is made.
bool makeFolders(media::Media& m, const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (m.fileType(path.substr(0, at)) != 2 && !m.createDir(path.substr(0, at))) return false;
  return m.fileType(path) == 2 || m.createDir(path);
}

}  // namespace

std::string defaultSettingsPath() {
  const std::string home = media::Media::userConfigHome();
  return home.empty() ? std::string() : home + "/shardfall/settings.txt";
}

namespace {
// What no file sets: where the settings live and which of them the command
// line has fixed. Settings read anew (or the defaults) keep these.
void keepWhereFrom(const TSettings& from, TSettings& to) {
  to.path = from.path;
  to.serverFixedBy = from.serverFixedBy;
  to.highscoresFixedBy = from.highscoresFixedBy;
  to.slowMotionFixedBy = from.slowMotionFixedBy;
}
}  // namespace

bool parseSettings(std::string_view text, TSettings& out, std::string& why) {
  TSettings s;
  if (text.size() > kMostBytes) {
    why = "it is larger than a settings file can be";
    return false;
  }
  if (text.find('\0') != std::string_view::npos) {
    why = "it is not text";
    return false;
  }
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string line = trimmed(raw);
    // Blank lines and comments are the file's own decoration, written anew.
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string name = eq == std::string::npos ? std::string() : trimmed(std::string_view(line).substr(0, eq));
    if (name.empty()) {
      why = "line " + std::to_string(number) + " is not \"name = value\"";
      return false;
    }
    const std::string value = trimmed(std::string_view(line).substr(eq + 1));
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (name == k.name) key = &k;
    if (!key) {
      s.otherLines.push_back(line);
      continue;
    }
    std::string what;
    if (!key->readValue(value, s, what)) {
      why = "line " + std::to_string(number) + ": " + name + " " + what;
      return false;
    }
  }
  keepWhereFrom(out, s);
  out = std::move(s);
  return true;
}

std::string formatSettings(const TSettings& s) {
  std::string text = "# Shardfall's settings, written by its Options screen: one \"name = value\" a line.\n";
  for (const Key& k : kKeys) text += std::string(k.name) + " = " + k.writeValue(s) + "\n";
  for (const std::string& line : s.otherLines) text += line + "\n";
  return text;
}

SettingsLoad loadSettings(media::Media& m, TSettings& s, std::string& why) {
  if (s.path.empty() || m.fileType(s.path) == 0) return SettingsLoad::Fresh;
  std::vector<uint8_t> raw;
  bool ok = false;
  if (m.fileType(s.path) != 1 || !m.readAllBytes(s.path, raw)) {
    why = "it cannot be read";
  } else {
    ok = parseSettings(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), s, why);
  }
  if (ok) return SettingsLoad::Loaded;
  // Kept aside for whoever wants to look at it; the next save starts anew.
  m.renameFile(s.path, s.path + ".bad");
  TSettings defaults;
  keepWhereFrom(s, defaults);
  s = std::move(defaults);
  return SettingsLoad::Damaged;
}

bool saveSettings(media::Media& m, const TSettings& s) {
  if (s.path.empty()) return true;
  const size_t slash = s.path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(m, s.path.substr(0, slash))) return false;
  return media::replaceFile(m, s.path, formatSettings(s));
}

void readSettingsFile(Game& g, bool notify) {
  TSettings& s = *g.settings;
  std::string why;
  // The settings are the player's, not a game's: a recording neither keeps
  // nor replays them.
  media::Tap* tap = g.media.tap();
  g.media.setTap(nullptr);
  const SettingsLoad load = loadSettings(g.media, s, why);
  g.media.setTap(tap);
  if (load == SettingsLoad::Damaged) {
    g.logLine("settings file " + s.path + " is damaged (" + why + "): kept as " + s.path +
              ".bad, the defaults are used");
    if (notify)
      g.notificationWindow->show("Settings damaged:",
                               "The settings file could not be read.\nIt is kept aside as .bad;\nthe defaults are used.",
                               300, 140);
  } else if (load == SettingsLoad::Loaded) {
    g.logLine("settings read from " + s.path);
  }
  std::string error;
  if (!applySettings(g, error)) g.logLine("settings: the server " + s.server + " cannot be used: " + error);
}

bool applySettings(Game& g, std::string& error) {
  const TSettings& s = *g.settings;
  g.media.mixer().setVolume(s.sound ? static_cast<float>(s.volume) / 100.0f : 0.0f);
  if (s.highscoresFixedBy.empty()) g.highscoresEnabled = s.highscores ? 1 : 0;
  g.slowMotionOnRightButton = s.slowMotionFixedBy.empty() ? s.slowMotion : true;
  g.media.setWindowMode({s.fullscreen, s.windowW, s.windowH});
  if (!s.serverFixedBy.empty()) return true;
  uint32_t ip = 0;
  int port = 0;
  if (!parseServerAddress(s.server, ip, port, error)) return false;
  g.serverClient->serverIp = ip;
  g.serverClient->serverPort = port;
  return true;
}

void storeSettings(Game& g) {
  TSettings& s = *g.settings;
  media::Tap* tap = g.media.tap();
  g.media.setTap(nullptr);
  const bool saved = saveSettings(g.media, s);
  g.media.setTap(tap);
  if (saved) {
    s.saveFailed = false;
    return;
  }
  g.logLine("could not save the settings to " + s.path);
  if (s.saveFailed) return;
  s.saveFailed = true;
  g.notificationWindow->show("Settings not saved:", "Their file could not be written.", 300, 140);
}

void keepWindowChoice(Game& g) {
  TSettings& s = *g.settings;
  const bool fullscreen = g.media.windowMode().fullscreen;
  if (fullscreen == s.fullscreen) return;
  s.fullscreen = fullscreen;
  g.logLine(std::string("window: full screen ") + onOff(fullscreen));
  storeSettings(g);
}
