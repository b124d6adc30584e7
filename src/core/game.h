// src/core: what every layer of the game stands on. The object list
// (tlist.h), the entity base (entity.h), the program's constants
// (config.h), the fatal error (fatal.h), the state names and the state
// manager (states.h), the player's record (score_record.h), the replay
// file's format (replay_file.h) and, here, Game:
// the one context that every layer receives. Code in src/core includes only
// the C++ library, other core headers and src/media (the same, lowest layer);
// the behaviour behind the few declarations that belong to higher layers
// (start-up, the frame, the state table, losing a life) lives there.
//
// Game holds the game's process-wide objects and lists. A test builds a
// fresh Game over a headless Media and throws it away afterwards; nothing
// else in the game keeps mutable state of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fatal.h"
#include "core/states.h"
#include "core/tlist.h"
#include "media/media.h"

// Game objects (src/game).
class TBall;
class TBrick;
class TBrickShape;
class TPaddle;
class TPowerUp;
class TPowerUpKind;
class TDebris;
class TScorePopup;
class TSoundBank;
// The level being edited and Story Mode's sets and progress (src/level).
class EditorState;
class TStory;
// Interface widgets and the pointer (src/ui).
class TPointer;
class TYesNoDialog;
class TNotificationWindow;
class TFontSet;
class TScreenFade;
class TTopLayer;
// Menus and profiles (src/menu).
class TProfileBox;
class TProfile;
class TMainMenu;
class TSettings;
class TOptionsScreen;
class THighscoresScreen;
// The online services (src/online).
class TServerClient;
class TLoginBox;
class TSession;
class THighscoreEntry;
// The level editor's controls (src/editor).
class TEditorControls;
// The application (src/app); the player's record is declared in src/core.
class TScoreRecord;
class TCountdown;
class TSlowMotion;
// Recording or replaying the game, and a race against a recorded run (src/app).
class TGameTape;
class TRace;

class Game {
 public:
  explicit Game(media::Media& m);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  media::Media& media;

  // Long-lived objects, in start-up order.
  std::unique_ptr<TPointer> pointer;
  std::unique_ptr<TStateManager> stateManager;
  std::shared_ptr<TYesNoDialog> yesNoDialog;      // replaced by every show()
  std::unique_ptr<TNotificationWindow> notificationWindow;
  std::unique_ptr<TProfileBox> profileBox;
  std::shared_ptr<TProfile> currentProfile;
  std::unique_ptr<TServerClient> serverClient;
  // The player's login on the game server (none: offline).
  std::unique_ptr<TSession> session;
  std::unique_ptr<TMainMenu> mainMenu;
  // The player's settings (defaults until start-up reads their file) and
  // the Options and Highscores screens, made when first opened.
  std::unique_ptr<TSettings> settings;
  std::unique_ptr<TOptionsScreen> optionsScreen;
  std::unique_ptr<THighscoresScreen> highscoresScreen;
  std::unique_ptr<TFontSet> fontSet;
  std::unique_ptr<TScreenFade> screenFade;
  std::unique_ptr<TScoreRecord> playerRecord;
  TList<TPowerUp> poweruplist;
  TList<TPowerUpKind> powerUpKinds;
  TList<TPaddle> paddles;
  std::shared_ptr<TPaddle> paddle;
  media::ImagePtr paddleLeftImage, paddleMiddleImage, paddleRightImage;
  // Plain values, in the order they were made.
  std::vector<TDebris> debrisList;
  media::ImagePtr debrisImages[17];
  std::unique_ptr<TSoundBank> sounds;
  TList<TBrickShape> brickShapes;
  TList<TBrick> bricks;
  media::ImagePtr brickImages[6];
  TList<TBall> balls;
  media::ImagePtr ballImage;
  TList<THighscoreEntry> highscoreTable;          // in display order
  std::vector<TScorePopup> scorePopups;
  // The editor's lists (selectionlist, clipboardlist, templist) and what the
  // pointer carries in the editor. Exists from construction on.
  std::unique_ptr<EditorState> editor;
  // Story Mode: the sets, the profile's progress and the set being played.
  std::unique_ptr<TStory> story;
  // What the HUD shows between the score and the clock ("Campaign, level 3").
  std::string hudCaption;
  // The editor's tool bar, side panel, palettes, swatches and sliders: made
  // on the first editor frame, then kept.
  std::unique_ptr<TEditorControls> editorControls;
  std::unique_ptr<TCountdown> countdown;
  media::ImagePtr topbarImage;
  std::unique_ptr<TSlowMotion> slowMotion;
  std::unique_ptr<TTopLayer> topLayer;
  std::shared_ptr<TLoginBox> loginBox;            // the open login box, or none
  // Records the games of the run, or plays a recorded one; none in plain play.
  std::unique_ptr<TGameTape> tape;
  bool replaying = false;                         // a recorded game is playing: the HUD says so
  // The race under way: the ghost, a recorded run stepped beside this game
  // (none outside a race). It reads this game and draws; it never changes it.
  std::unique_ptr<TRace> race;
  // The recording --ghost named: the Multiplayer screen offers it first.
  std::string ghostFile;

  // Module-level variables.
  float timeScale = 1.0f;
  float gravity = 0.0015f;
  int nextBrickId = 0;
  std::string lastCharCode = "0";
  // The online highscore service: off unless the player asks for it
  // (--highscores or the Options screen); while off, nothing of it touches
  // the network or draws.
  int highscoresEnabled = 0;
  // Whether the right button slows play down: some players use it for
  // other things.
  bool slowMotionOnRightButton = true;
  // The game is a race: slow motion and the editor are closed to it. Part of
  // the game's state, as the setting above is, so that a replay (the
  // server's check among them) plays by the rules the game was played by.
  bool racing = false;
  // The level of the game in progress (or the last one): where it was read
  // from, and the name its highscores go by (default.lvl: "000001", any
  // other level its identity, level/level_sets.h).
  std::string levelPath = levelFileName;
  std::string levelName = highscoreLevelName;
  // The lives the game being started begins with (10; a level of a set
  // begins with what the level before left).
  int startLives = 10;
  int lastTickMillis = 0;
  double frameTime = 0.0;
  // Milliseconds the frame loop has waited for its window to come back: the
  // frame timer's clock leaves them out, so no play or countdown time passes.
  uint32_t awayMillis = 0;
  // The pause (src/app): the state play goes back to, whether Escape opened
  // it (a second Escape quits) and the pointer's hold from before it.
  std::string pausedFrom;
  bool pausedByEscape = false;
  int pointerFrozenBefore = 0;

  // Start-up: registers the embedded files, opens the window and creates the
  // long-lived objects (returns false when the window cannot be opened).
  bool startUp();
  // One pass of the frame loop. Returns false once `running` has dropped.
  bool frame();
  // Runs the loop until `running` drops; returns the exit status.
  int run();

  // True while the current state is `name` (a name of states.h).
  bool inState(std::string_view name) const { return stateManager && stateManager->state == name; }

  // Fatal error: writes the message and throws FatalError.
  [[noreturn]] void fatal(const std::string& message, int status = 255) { ::fatal(media, message, status); }

  void logLine(const std::string& s) { media.logLine(s); }
};
