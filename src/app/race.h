// A race against a ghost: a recorded run of the same level, stepped in a
// game of its own beside the player's, one frame for each of the player's
// from the moment both countdowns end. The ghost is drawn faded under the
// player's field (its paddle, its balls, and as outlines the player's bricks
// it has already broken); the HUD shows both clocks and both brick counts.
// The race is decided by the frame each side clears the level on; the
// margin is told in seconds of those frames.
//
// Before the race the ghost's recording is replayed to its end in slices
// over the frames (the screen keeps drawing): a recording that does not
// play back as it was recorded, or of another level or version, or helped by
// the editor or a tester's key, is refused with its reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/replay.h"
#include "app/run_check.h"
#include "menu/race_menu.h"
#include "online/server_client.h"

class Game;

class TRace {
 public:
  RaceChooser chooser;
  RaceChoice choice;              // the race being prepared or run
  std::string levelPath;          // where the player's game reads the level
  std::string ghostBytes;         // the ghost's recording
  std::string ghostName;          // "your best", "anna's verified run", "run.sfr"

  // Preparing: the world's best run coming, then the check.
  ServerRequestPtr download;
  std::unique_ptr<TRecordedGame> checker;
  RunWatch watch;
  bool checkBegun = false;         // the checked ghost's countdown is over
  uint32_t checkFrames = 0;        // its frames of play so far

  // What the check found: whether and on which frame of the race the ghost
  // clears the level, and with what time on its clock.
  bool checked = false;
  uint32_t ghostClearFrame = 0;   // 0: it never does
  float ghostTime = 0;

  // The race itself.
  std::unique_ptr<TRecordedGame> ghost;
  bool begun = false;              // both countdowns are over
  uint32_t frames = 0;             // frames raced
  uint32_t playerClearFrame = 0;   // 0: not (yet)
  int brickIdOffset = 0;           // the ghost's number of each of the player's bricks, less its own
  bool ghostStopped = false;       // the ghost cleared, or its recording ended
  std::string notice;              // a line the HUD shows for a moment
  uint32_t noticeFrames = 0;
};

// Main menu: opens the Multiplayer screen ("multiplayer").
void openMultiplayer(Game& g);
// Handler of "multiplayer", and what its Escape does: gives up the race
// being prepared, or goes back to the menu.
void updateMultiplayerScreen(Game& g);
void multiplayerEscape(Game& g);

// Checks `bytes` as a ghost for the level at `levelPath` in one go (a test,
// or a caller with no screen to keep drawing): "" when it may race, else why not.
std::string checkGhostNow(Game& g, TRace& race);
// Makes the race's ghost ready: its game started and its countdown played.
// False, with the reason in race.notice, when it cannot.
bool armGhost(Game& g, TRace& race);
// Starts the player's game of the race (the ghost armed anew).
void startRace(Game& g);
// Ends the race: back to plain games.
void leaveRace(Game& g);

// The race's part of a play-field frame, before anything of the field is
// drawn: steps the ghost once the race has begun (`step`; a frozen field,
// in the pause, only draws it) and draws it.
void raceFieldFrame(Game& g, bool step);
// Over the player's bricks: those the ghost has broken, outlined.
void drawRaceOutlines(Game& g);
// The race's line under the HUD.
void drawRaceHud(Game& g);
// Slow motion or the editor asked for in a race: the HUD says why not.
void raceRefuses(Game& g, const std::string& what);
// Who won and by how much, as the result screens say it ("" outside a race).
std::string raceVerdict(const Game& g);
// Who won: the colour the verdict is shown in (None: neither cleared, or no race).
enum class RaceOutcome { None, Won, Lost, Tie };
RaceOutcome raceOutcome(const Game& g);
