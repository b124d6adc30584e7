// Recorded games. A game is a pure function of what it starts from (the
// level's bytes, a random seed, the few values it carries over from before
// its start), the window events each frame takes, the frame timer's clock
// readings, and the files it reads or writes on the way (the editor's save
// and load). A recording keeps exactly these, frame by frame, with a hash
// of the game's state; a replay feeds them back and compares the hashes.
//
// The hooks: startGame calls gameStarting and gameStarted, the frame loop
// frameBegins and frameEnded, the frame timer frameClock; events and files
// pass the media layer's tap (media::Tap), which the tape is.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/game_state.h"   // the state a recording starts from and hashes
#include "core/replay_file.h"
#include "media/media.h"

class Game;

class TGameTape : public media::Tap {
 public:
  explicit TGameTape(media::Media& m) : media_(m) {}
  ~TGameTape() override;

  // At the top of startGame, after its input step and the reading of its
  // level (`levelBytes`, read from `levelPath`): returns the seed the new
  // game's random numbers start from. A level that cannot be loaded starts
  // no game: the tape hears nothing of it but the file's reading.
  virtual uint32_t gameStarting(Game& g, const std::string& levelPath, const std::string& levelBytes) = 0;
  // A replay plays the level it recorded: true, with its bytes, when
  // `levelPath` is the recorded game's level and is not read through the
  // tape's files (a level compiled into the game).
  virtual bool recordedLevel(const std::string& /*levelPath*/, std::string& /*bytes*/) { return false; }
  // At the end of startGame.
  virtual void gameStarted(Game& g) = 0;
  virtual void frameBegins(Game& g) = 0;
  // The frame timer's reading of this frame: a recording keeps `measured`,
  // a replay answers with the recorded one.
  virtual uint32_t frameClock(uint32_t measured) = 0;
  // After the frame's state handler and top layer, before it is shown.
  virtual void frameEnded(Game& g) = 0;
  // The game under way, recorded from its start to the last frame that
  // ended: false when this tape keeps none (a replay, a game too long).
  virtual bool currentGame(std::string& /*bytes*/) const { return false; }

 protected:
  media::Media& media_;
};

// ------------------------------------------------------------------ recording
// Records every game of the run from its start to its end: the first into
// `path`, each later one into the same name with "-2", "-3", ... before its
// extension ("run.sfr", "run-2.sfr"). `first` is `path`, opened for writing
// (so a path that cannot be written stops the program before its window
// opens). Sets itself as the game's tape. With an empty `path` nothing is
// written: the game under way is kept in memory only (currentGame), so a
// cleared level can be sent to the server as it was played.
void startRecording(Game& g, const std::string& path, media::StreamPtr first);
// Closes the game being recorded (the program ends). A run that recorded
// no game removes the empty first file.
void stopRecording(Game& g);
// The file of the n-th game (n from 1) of a run recorded to `path`.
std::string recordingPath(const std::string& path, int n);
// False when `path` holds a file that is not a replay (a level, a profile):
// a recording never overwrites one.
bool mayRecordInto(media::Media& m, const std::string& path);

// ------------------------------------------------------------------ replaying
struct ReplayResult {
  int status = 0;                 // 0 every check matched, 1 the game differs, 2 a bad file
  std::string error;              // status 2: what is wrong with the file
  uint32_t frames = 0;            // frames replayed
  uint32_t divergedAt = 0;        // status 1: the first frame whose state differs (0: the end)
  std::string divergence;         // status 1: what differs
  bool closed = false;            // the recording has its end record
  replay::ReplayEnd end;          // ... and this is it
  int score = 0, lives = 0;       // the replayed game's, after its last frame
  float time = 0;
  bool stopped = false;           // afterFrame stopped it
};

// Reads a recording's file into `bytes`: its signature first, so that a
// file that is no recording is refused after a few bytes, and no more than
// replay::kMaxFileBytes. Cannot: the file does not open; Refused: `error`
// says why it is no recording this program reads.
enum class ReplayFileRead { Ok, Cannot, Refused };
ReplayFileRead readReplayFile(media::Media& m, const std::string& path, std::string& bytes, std::string& error);

// Reads a replay's header; status 2 and the reason when the bytes are no
// replay this program can play (`kind` says which, when given). A replay made by another game version
// plays, with a warning in `warning`.
bool openReplay(const std::string& bytes, replay::ReplayHeader& header, std::string& error, std::string& warning,
                replay::ErrorKind* kind = nullptr);

// Replays the recorded game in `g` (started up, nothing else run) as fast
// as it goes, comparing every recorded hash; stops at the first difference.
// `afterFrame`, when given, sees the game after every frame that matched and
// may stop the replay there (false): the result says `stopped` then.
ReplayResult checkReplay(Game& g, const std::string& bytes, const std::function<bool(Game&)>& afterFrame = {});

// The headless checker's whole program (shardfall-replay): arguments after
// the program name; writes its report to `out` and errors to `err`;
// returns the exit status.
int replayCheckMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A recorded game played again frame by frame, on a game and a headless
// media of its own (no window, no sound, no disk): what a race steps beside
// the player's game, one frame whenever the player's game takes one.
class TRecordedGame {
 public:
  explicit TRecordedGame(std::string bytes);
  ~TRecordedGame();
  TRecordedGame(const TRecordedGame&) = delete;
  TRecordedGame& operator=(const TRecordedGame&) = delete;
  // Starts the recorded game. False, with the reason, when the bytes are no
  // recording this game plays or its game cannot start.
  bool start(std::string& error);
  // Plays the next recorded frame. False when there is none left, or the
  // game no longer follows the recording (problem() says how).
  bool step();
  const Game& game() const { return *game_; }
  const replay::ReplayHeader& header() const;
  uint32_t frames() const;
  // Why the game stopped following its recording: "" while it follows.
  std::string problem() const;

 private:
  std::string bytes_;
  std::unique_ptr<media::Media> media_;
  std::unique_ptr<Game> game_;
  TGameTape* tape_ = nullptr;   // the game's tape, which replays the recording
  bool ended_ = false;
};

// Plays the recorded game in `g` (started up, in a window) at the normal
// pace, the player's input ignored except Escape; at its end holds the last
// picture until Escape. Returns the exit status.
int watchReplay(Game& g, const std::string& bytes);
