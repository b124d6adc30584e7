// The player's settings: what the Options screen changes, kept in a small
// text file of "name = value" lines under the user's configuration folder
// ($XDG_CONFIG_HOME/shardfall/settings.txt, else ~/.config/shardfall/). A
// line this version does not know (a newer version's setting) is kept and
// written back, so an older game does not throw a newer one's choices away.
// What the command line chose wins for its run and is never saved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "media/media.h"

class Game;

class TSettings {
 public:
  // The player's choices, as saved.
  bool sound = true;
  int volume = 100;                          // percent, 0 to 100
  std::string server = "127.0.0.1:2001";     // HOST[:PORT], the rules of --server
  bool highscores = false;                   // the online highscore service
  bool slowMotion = true;                    // the right button slows play down
  bool fullscreen = false;                   // the whole screen, else a window of windowW x windowH
  int windowW = 800, windowH = 600;
  // "name = value" lines of names this version does not know, as read.
  std::vector<std::string> otherLines;

  // The file; empty: nothing is read or written (a game without a
  // configuration folder, a test).
  std::string path;
  // What the command line fixed for this run, named as the player gave it
  // ("--server", "--highscores", "--record", ...); empty: the setting rules.
  std::string serverFixedBy, highscoresFixedBy, slowMotionFixedBy;
  // The last save failed and the player was told: the next failure in a
  // row stays quiet (a slider would otherwise report every step).
  bool saveFailed = false;
};

// $XDG_CONFIG_HOME/shardfall/settings.txt or ~/.config/shardfall/settings.txt;
// empty when neither folder can be told.
std::string defaultSettingsPath();

// The file's text; false with `why` for the player when it is damaged (a
// line that is no "name = value", a known setting with a value it cannot
// take, a file too large or not text).
bool parseSettings(std::string_view text, TSettings& out, std::string& why);
std::string formatSettings(const TSettings& s);

enum class SettingsLoad { Fresh, Loaded, Damaged };
// Reads s.path into s (the defaults when there is none). A damaged file is
// renamed to PATH.bad and the defaults kept.
SettingsLoad loadSettings(media::Media& m, TSettings& s, std::string& why);
// Writes s.path whole, through a temporary file renamed over it; makes the
// folder when missing. False when it could not be written.
bool saveSettings(media::Media& m, const TSettings& s);

// Start-up: g.settings->path read (a damaged file reported to the player in
// the notification window and the log) and applied. A replay passes
// `notify` false: a window over it would take the recorded clicks.
void readSettingsFile(Game& g, bool notify = true);
// Puts the settings to work: the mixer's volume, the server, the
// highscore service and slow motion, each unless the command line fixed it.
// False with a message when the saved server cannot be used now (the one
// in use stays).
bool applySettings(Game& g, std::string& error);
// Saves g.settings, telling the player when that fails.
void storeSettings(Game& g);

// The window sizes the Options screen offers: the picture at 1x, 1.5x, 2x.
inline constexpr int windowSizes[][2] = {{800, 600}, {1200, 900}, {1600, 1200}};
// Once a frame: a switch of full screen made with F11 or Alt+Enter is the
// player's choice for the next start too, saved like the Options screen's.
void keepWindowChoice(Game& g);
