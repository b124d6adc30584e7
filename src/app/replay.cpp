/*
 * Records games as byte streams and plays them back against a live game to show that a recording
 * reproduces. A recorder tape, set as the media layer's tap, captures a header (seed, saved start
 * state, level bytes) and then, for each frame in play, the clock delta, the pumped input grouped
 * by pump number, the file operations and a state hash; every chunk goes both to the file and to
 * an in-memory copy. A replayer tape answers the game from those records in the same order and
 * keeps the first point where a file operation or a state hash disagrees. checkReplay,
 * watchReplay, the command-line checker and the stepped TRecordedGame each drive a replayer
 * through the game's own frame loop after installing it as g.tape, with TReplayer::start making it
 * the tap before startGame runs.
 */
#include "app/replay.h"
#include "app/run_check.h"

#include <cstring>
#include <ostream>

#include "app/game_flow.h"
#include "app/game_state.h"
#include "core/config.h"
#include "core/game.h"
#include "core/score_record.h"
#include "editor/controls.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "level/level_file.h"
#include "media/network.h"
#include "ui/hud.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

using replay::FrameRecord;
using replay::ReplayEnd;
using replay::ReplayHeader;

// The media layer keeps a bare pointer to its tap; clearing it only while it still points here
// leaves a tape installed later in place.
TGameTape::~TGameTape() {
  if (media_.tap() == this) media_.setTap(nullptr);
}

namespace {

// The states of a game in progress; a frame that ends in any other state
// has left the game.
bool inGame(const Game& g) {
  const std::string& s = g.stateManager->state;
  return s == states::countdown || s == states::started || s == states::paused || s == states::edit ||
         s == states::completed || s == states::gameover;
}

// ------------------------------------------------------------------ recording
class TRecorder : public TGameTape {
 public:
  // `first` is a stream the caller already opened on `path`; it is used for the first game only.
  TRecorder(Game& g, std::string path, media::StreamPtr first)
      : TGameTape(g.media), g_(g), path_(std::move(path)), first_(std::move(first)) {}

  uint32_t gameStarting(Game& g, const std::string& levelPath, const std::string& levelBytes) override {
    // A game still recording is closed first with reason NewGame, so each game gets its own file
    // and end record.
    if (active_) finishGame(replay::EndReason::NewGame);
    const uint32_t seed = media_.newSeed();
    media::StreamPtr s;
    std::string path;
    if (path_.empty()) {
      // Kept in memory only, for the online tables.
    } else if (g.highscoresEnabled) {
      // The completed screen goes on as the server answers: nothing a replay
      // of the whole file could play again. The game up to its clearing,
      // which is all the online tables need, is kept in memory all the same.
      g.logLine("could not record this game: recorded games are played offline, and the online highscores are on");
    } else {
      // Files are numbered per game: with path "runs/a.sfr", game 1 goes to "runs/a.sfr" and game
      // 2 to "runs/a-2.sfr", written only where mayRecordInto allows.
      ++games_;
      path = recordingPath(path_, games_);
      if (games_ == 1) s = std::move(first_);
      else if (mayRecordInto(media_, path)) s = media_.writeFile(path);
      if (!s)
        g.logLine("could not record this game: cannot write " + path +
                  (mayRecordInto(media_, path) ? "" : ", which holds something else than a replay"));
    }
    // The in-memory copy restarts for every game, even with no file, so currentGame hands over
    // this game's bytes alone.
    memory_.clear();
    memoryFull_ = false;
    stream_ = std::move(s);
    file_ = stream_ ? path : std::string();
    active_ = inStart_ = true;
    // Started inside a frame (from the menu or the completed screen): the
    // game's frames begin with the next one.
    startedThisFrame_ = inFrame_;
    headerWritten_ = false;
    frames_ = 0;
    startOps_.clear();
    header_ = ReplayHeader();
    header_.gameVersion = gameVersion;
    header_.seed = seed;
    header_.start = saveGameState(g);
    header_.levelPath = levelPath;
    header_.levelBytes = levelBytes;
    // The first frame's clock delta is measured from the tick the game started on.
    lastClock_ = static_cast<uint32_t>(g.lastTickMillis);
    if (stream_) g.logLine("recording the game to " + path);
    return seed;
  }

  // The header goes out only once the start is over, followed at once by the first summary, which
  // becomes the end record if no frame follows.
  void gameStarted(Game& g) override {
    if (!active_) return;
    inStart_ = false;
    buffer_.clear();
    replay::writeHeader(buffer_, header_);
    write(g);
    summary_ = summarize(g);
  }

  void frameBegins(Game&) override {
    // topWait_ marks the wait at the top of the frame, before frameClock reads the clock; pumps
    // during it all record as pump 0, later ones are numbered from 1.
    frame_ = FrameRecord();
    inFrame_ = true;
    topWait_ = true;
    pumpAfter_ = 0;
  }

  uint32_t frameClock(uint32_t measured) override {
    topWait_ = false;
    if (active_) {
      // The unsigned subtraction wraps, so a tick counter that rolled over still yields the small
      // true delta once cast to int32_t.
      frame_.clockDelta = static_cast<int32_t>(measured - lastClock_);
      lastClock_ = measured;
    }
    return measured;
  }

  void frameEnded(Game& g) override {
    inFrame_ = false;
    if (!active_) return;
    if (startedThisFrame_) {
      startedThisFrame_ = false;   // the game began inside this frame: its frames start with the next
      return;
    }
    // A frame that ends outside play closes the recording; the end reason is taken from the state
    // the frame left in.
    if (!inGame(g)) {
      const std::string& s = g.stateManager->state;
      finishGame(s == states::menu ? replay::EndReason::Menu
                 : s == states::quit ? replay::EndReason::Quit
                                     : replay::EndReason::Other);
      return;
    }
    ++frames_;
    summary_ = summarize(g);
    // Only frames whose number is a multiple of kHashEvery are flagged fullHash; every frame
    // carries the summary's hash.
    frame_.fullHash = frames_ % replay::kHashEvery == 0;
    frame_.hash = summary_.hash;
    buffer_.clear();
    replay::writeFrame(buffer_, frame_);
    write(g);
  }

  void pumped(std::vector<media::InputEvent>& events) override {
    // Pumps without events record nothing and take no number; consecutive pumps with the same
    // number (all those of the top wait) append to one group.
    if (!active_ || startedThisFrame_ || events.empty()) return;
    const uint32_t pump = topWait_ ? 0 : ++pumpAfter_;
    if (frame_.pumps.empty() || frame_.pumps.back().pump != pump) frame_.pumps.push_back({pump, {}});
    auto& out = frame_.pumps.back().events;
    out.insert(out.end(), events.begin(), events.end());
  }
  Files files() const override { return active_ ? Files::Record : Files::Pass; }
  // Start operations go to startOps_, operations in the frame the game began inside are dropped
  // like that frame's input, the rest go to the current frame's record.
  void fileOp(media::FileOp& op) override {
    if (inStart_) startOps_.push_back(op);
    else if (!startedThisFrame_) frame_.files.push_back(op);
  }

  bool currentGame(std::string& bytes) const override {
    // Nothing is handed over once the copy passed kMaxFileBytes or no game is recording.
    if (!active_ || memoryFull_ || memory_.empty()) return false;
    bytes = memory_;
    return true;
  }

  // The program ends.
  void stop() {
    // Reached at program end through stopRecording; the end reason is Quit only when the state
    // says so.
    if (active_) {
      const std::string& s = g_.stateManager->state;
      finishGame(s == states::quit ? replay::EndReason::Quit : replay::EndReason::Other);
    }
    if (games_ == 0 && first_) {
      // Nothing was played: leave no empty replay behind.
      first_->close();
      first_.reset();
      media_.deleteFile(path_);
      g_.logLine("no game was played: nothing recorded");
    }
  }

 private:
  ReplayEnd summarize(const Game& g) const {
    // Rebuilt each frame in play; the last one becomes the end record, so its score, lives and
    // time are those of the last recorded frame.
    ReplayEnd e;
    e.frames = frames_;
    e.score = g.playerRecord->score;
    e.lives = g.playerRecord->lives;
    e.time = g.playerRecord->time;
    e.hash = gameStateHash(g);
    return e;
  }

  // Hands the record to the operating system at once: a crash loses at
  // most the frame under way.
  // A write that fails (a full disk) ends the recording where it is, and
  // the player is told on the screen. The frames written so far stay; a
  // file without its whole header holds nothing a replay could use and is
  // removed.
  void write(Game& g) {
    // The memory copy does not depend on the stream: a game without a file, or whose write failed,
    // still has its bytes up to the cap, and once a chunk would pass it memoryFull_ stays set for
    // that game.
    if (memory_.size() + buffer_.size() <= replay::kMaxFileBytes) memory_ += buffer_;
    else memoryFull_ = true;
    if (!stream_) return;
    if (stream_->writeBytes(buffer_) && stream_->flush()) {
      // The header is the first chunk written per game, so any successful write means it is on
      // disk.
      headerWritten_ = true;
      return;
    }
    stream_->close();
    stream_.reset();
    const bool nothing = !headerWritten_;
    if (nothing) media_.deleteFile(file_);
    g.logLine("the recording stopped: could not write " + file_ +
              (nothing ? "; nothing was recorded" : "; the frames so far are kept"));
    // Only the file's name goes on screen; both separators are checked, so "C:\runs\a-2.sfr" shows
    // as "a-2.sfr".
    const size_t slash = file_.find_last_of("/\\");
    g.notificationWindow->show("Recording stopped:",
                               "Could not write " + file_.substr(slash == std::string::npos ? 0 : slash + 1) +
                                   (nothing ? ".\nNothing was recorded." : ".\nThe game so far is kept."),
                               300, 140);
  }

  void finishGame(replay::EndReason why) {
    // Cleared before anything else, so a game without a file stops recording too, and currentGame
    // answers false from here on.
    active_ = false;
    if (!stream_) return;
    // An end record follows only a complete header; close() and ok() then decide whether the log
    // reports success.
    if (headerWritten_) {
      summary_.reason = why;
      summary_.frames = frames_;
      buffer_.clear();
      replay::writeEnd(buffer_, summary_);
      stream_->writeBytes(buffer_);
    }
    stream_->close();
    if (stream_->ok() && headerWritten_) {
      auto [minutes, seconds] = formatPlayTime(summary_.time);
      g_.logLine("recorded " + std::to_string(frames_) + " frames to " + file_ + ": score " +
                 std::to_string(summary_.score) + ", time " + minutes + ":" + seconds + ", lives " +
                 std::to_string(summary_.lives));
    } else {
      g_.logLine("the recording to " + file_ + " may be incomplete: could not write it");
    }
    stream_.reset();
    active_ = false;
  }

  Game& g_;
  std::string path_;
  media::StreamPtr first_, stream_;
  std::string file_;
  int games_ = 0;
  bool active_ = false, startedThisFrame_ = false, inStart_ = false, headerWritten_ = false;
  bool inFrame_ = false;
  bool topWait_ = true;
  uint32_t pumpAfter_ = 0;
  uint32_t frames_ = 0;
  uint32_t lastClock_ = 0;
  ReplayHeader header_;
  std::vector<media::FileOp> startOps_;
  FrameRecord frame_;
  ReplayEnd summary_;
  std::string buffer_;
  // The game under way as its recording's bytes so far, without an end.
  std::string memory_;
  bool memoryFull_ = false;   // longer than a recording may be
};

// ------------------------------------------------------------------ replaying
// No connection is ever made while a recorded game plays again.
class OfflineNetwork : public media::Network {
 public:
  // Every connection attempt fails, so the replayed game's online code sees no server at all.
  media::ConnectionPtr open(uint32_t, int) override { return nullptr; }
};

// The wording of divergence messages: a Rename of "a" to "b" reads "renamed a to b"; unknown kinds
// fall back to "touched".
std::string describe(const media::FileOp& op) {
  switch (op.kind) {
    case media::FileOp::Read: return "read " + op.path;
    case media::FileOp::Write: return "opened " + op.path + " for writing";
    case media::FileOp::WriteBytes: return "wrote to " + op.path;
    case media::FileOp::Close: return "closed " + op.path;
    case media::FileOp::Rename: return "renamed " + op.path + " to " + op.data;
    case media::FileOp::Delete: return "deleted " + op.path;
    case media::FileOp::Type: return "looked at " + op.path;
    case media::FileOp::ReadOnly: return "asked whether " + op.path + " is read-only";
    case media::FileOp::List: return "listed the folder " + op.path;
    case media::FileOp::MakeDir: return "made the folder " + op.path;
  }
  return "touched " + op.path;
}


// Answers a game from a recording: the seed and start state, each frame's clock, input and file
// results, and checks each frame's file operations and state hash. bytes_ is a reference, so the
// recording's string must outlive the replayer.
class TReplayer : public TGameTape {
 public:
  TReplayer(Game& g, const std::string& bytes, bool watching) : TGameTape(g.media), bytes_(bytes), watching_(watching) {}

  // openReplay parses the header for validity and the version warning; reader_ is then opened anew
  // on the same bytes so nextFrame begins at the first frame.
  bool open(std::string& error, std::string& warning) { return openReplay(bytes_, header_, error, warning) && reopen(); }
  const ReplayHeader& header() const { return header_; }

  // Starts the recorded game: startGame, with the tape answering.
  void start(Game& g) {
    // Tap, offline network and highscores off are set before startGame so the start already runs
    // against the recording; the level read is expected as the start's only operation unless the
    // path has the incbin prefix, whose bytes come through recordedLevel.
    media_.setTap(this);
    media_.setNetwork(std::make_unique<OfflineNetwork>());
    g.highscoresEnabled = 0;   // as every recorded game was played
    // The start reads the level before anything else: the recorded bytes.
    inStart_ = true;
    startOps_.clear();
    if (!media::hasIncbinPrefix(header_.levelPath))
      startOps_.push_back({media::FileOp::Read, header_.levelPath, header_.levelBytes, 1});
    startUsed_ = 0;
    startGame(g, header_.levelPath);
    // inStart_ still set means gameStarted never came: the game did not start, a divergence at
    // frame 0.
    if (inStart_) {
      inStart_ = false;
      diverge(0, "the game did not start from its level " + header_.levelPath);
    }
  }

  // Loads the next frame's record; false once there is none.
  bool nextFrame() {
    replay::ReplayError err;
    // End fills end_ and marks the recording closed; Unfinished (bytes stop without an end record)
    // stops quietly; Error keeps the reader's message.
    switch (reader_.next(frame_, end_, err)) {
      case replay::ReplayReader::Next::Frame: return true;
      case replay::ReplayReader::Next::End: closed_ = true; return false;
      case replay::ReplayReader::Next::Unfinished: return false;
      case replay::ReplayReader::Next::Error: fileError_ = err.message; return false;
    }
    return false;
  }

  uint32_t gameStarting(Game& g, const std::string&, const std::string&) override {
    std::string error;
    // The recorded start state replaces the game's; only the first damage message is kept. The
    // clock restarts from the present tick and the recorded seed stands in for a new one.
    if (!loadGameState(g, header_.start, error) && badFile_.empty())
      badFile_ = "the replay's start is damaged: " + error;
    reading_ = static_cast<uint32_t>(g.lastTickMillis);
    return header_.seed;
  }
  bool recordedLevel(const std::string& levelPath, std::string& bytes) override {
    // Only the recorded built-in level, at the same path, is served from the header; false leaves
    // the game to load it itself.
    if (!media::hasIncbinPrefix(levelPath) || levelPath != header_.levelPath) return false;
    bytes = header_.levelBytes;
    return true;
  }
  void gameStarted(Game&) override {
    inStart_ = false;
    // Every recorded start operation must have been used; fewer means the replayed start read less
    // than the recorded one.
    if (startUsed_ != startOps_.size()) diverge(0, "the game did not read its level " + header_.levelPath);
  }
  void frameBegins(Game&) override {
    topWait_ = true;
    topPumps_ = 0;
    pumpAfter_ = 0;
    group_ = 0;
    fileUsed_ = 0;
  }
  uint32_t frameClock(uint32_t) override {
    topWait_ = false;
    // The clock is rebuilt from deltas and the measured value ignored: starting at 1000, deltas 16
    // and 17 give 1016 and 1033; a negative delta wraps back through the cast.
    reading_ += static_cast<uint32_t>(frame_.clockDelta);
    return reading_;
  }
  void frameEnded(Game& g) override {
    ++frames_;
    // Recorded operations left unused mean the replayed frame did fewer; the state hash is checked
    // next, and diverge keeps only the first difference.
    if (fileUsed_ < frame_.files.size())
      diverge(frames_, "the recorded game " + describe(frame_.files[fileUsed_]) + " here, the replayed one did not");
    if (!replay::frameMatches(frame_, gameStateHash(g)))
      diverge(frames_, "the game's state differs from the recorded game's");
  }

  void pumped(std::vector<media::InputEvent>& events) override {
    // The player's own input counts for nothing: the viewer's Escape stops
    // the watching without reaching the game, where Escape in play would
    // pause it; the recorded game's own Escapes act as they did.
    if (watching_)
      for (const media::InputEvent& e : events)
        if (e.type == media::InputEvent::KeyDown && e.code == media::KEY_ESCAPE) quitAsked_ = true;
    // Live input is always replaced by the recorded groups.
    events.clear();
    uint32_t pump = 0;
    if (topWait_) {
      // The first pump of the top wait takes group 0; a second one means the recorded frame never
      // ended the wait, so a Resume is injected when the window is suspended and the file is
      // marked damaged.
      if (topPumps_++ > 0) {
        // The recorded frame never brought the window back, so the wait at
        // the top of the frame would last for ever: no game wrote that.
        if (media_.inputState().suspended) {
          events.push_back(media::InputEvent{media::InputEvent::Resume});
          if (badFile_.empty())
            badFile_ = "damaged: the record of frame " + std::to_string(frames_ + 1) + " leaves the window away";
        }
        return;
      }
    } else {
      pump = ++pumpAfter_;
    }
    while (group_ < frame_.pumps.size() && frame_.pumps[group_].pump < pump) ++group_;
    if (group_ < frame_.pumps.size() && frame_.pumps[group_].pump == pump) {
      const auto& rec = frame_.pumps[group_++].events;
      events.insert(events.end(), rec.begin(), rec.end());
    }
  }
  Files files() const override { return Files::Replay; }
  void fileOp(media::FileOp& op) override {
    std::vector<media::FileOp>& ops = inStart_ ? startOps_ : frame_.files;
    size_t& used = inStart_ ? startUsed_ : fileUsed_;
    // An operation must match the next recorded one by kind and path (and target, for a rename);
    // its result, and for reads and listings its data, come from the recording instead of the
    // disk.
    if (used < ops.size() && ops[used].kind == op.kind && ops[used].path == op.path &&
        (op.kind != media::FileOp::Rename || ops[used].data == op.data)) {
      op.result = ops[used].result;
      if (op.kind == media::FileOp::Read || op.kind == media::FileOp::List) op.data = ops[used].data;
      ++used;
      return;
    }
    // A mismatch is dated at the frame under way (0 in the start) and answered as a failure with
    // no data.
    diverge(inStart_ ? 0 : frames_ + 1, "the game " + describe(op) + ", the recorded game did not");
    op.result = 0;
    op.data.clear();
  }

  void diverge(uint32_t frame, const std::string& what) {
    // Only the first difference is kept; a watched replay also logs it.
    if (diverged_) return;
    diverged_ = true;
    divergedAt_ = frame;
    divergence_ = what;
    if (watching_)
      media_.logLine("the replay differs from the recorded game from frame " + std::to_string(frame) + ": " + what);
  }

  bool quitAsked() const { return quitAsked_; }
  bool diverged() const { return diverged_; }
  uint32_t divergedAt() const { return divergedAt_; }
  const std::string& divergence() const { return divergence_; }
  const std::string& badFile() const { return badFile_; }
  const std::string& fileError() const { return fileError_; }
  bool closed() const { return closed_; }
  const ReplayEnd& end() const { return end_; }
  uint32_t frames() const { return frames_; }

 private:
  bool reopen() {
    // The header read here is thrown away; only the reader's position matters.
    ReplayHeader again;
    replay::ReplayError err;
    return reader_.open(bytes_, again, err);
  }

  const std::string& bytes_;
  bool watching_;
  ReplayHeader header_;
  replay::ReplayReader reader_;
  FrameRecord frame_;
  ReplayEnd end_;
  bool closed_ = false;
  std::string fileError_, badFile_;
  bool diverged_ = false;
  bool quitAsked_ = false;
  uint32_t divergedAt_ = 0;
  std::string divergence_;
  uint32_t frames_ = 0;
  uint32_t reading_ = 0;
  bool inStart_ = false;
  std::vector<media::FileOp> startOps_;
  size_t startUsed_ = 0, fileUsed_ = 0;
  bool topWait_ = true;
  int topPumps_ = 0;
  uint32_t pumpAfter_ = 0;
  size_t group_ = 0;
};

}  // namespace

// ------------------------------------------------------------------ recording
std::string recordingPath(const std::string& path, int n) {
  // "runs/a.sfr" with n 3 becomes "runs/a-3.sfr"; "runs/.cfg" with n 2 becomes "runs/.cfg-2";
  // "v1.0/run" with n 2 becomes "v1.0/run-2", as a dot before the name is no extension.
  if (n <= 1) return path;
  const size_t slash = path.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameAt) dot = path.size();   // no extension (".name" has none)
  return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

bool mayRecordInto(media::Media& m, const std::string& path) {
  // A path whose type is not 1, or that cannot be opened, may be written; otherwise only an empty
  // file or one beginning with the replay signature, so other files are not overwritten.
  if (m.fileType(path) != 1) return true;
  media::StreamPtr s = m.readFile(path);
  if (!s) return true;
  std::string start;
  // At most the signature's length is read.
  for (int c = s->readByte(); c >= 0 && start.size() < sizeof replay::kMagic; c = s->readByte())
    start.push_back(static_cast<char>(c));
  s->close();
  return start.empty() || start == std::string(replay::kMagic, sizeof replay::kMagic);
}

void startRecording(Game& g, const std::string& path, media::StreamPtr first) {
  // g.tape owns the recorder and the media keeps a bare pointer to it, cleared by the tape's
  // destructor.
  auto r = std::make_unique<TRecorder>(g, path, std::move(first));
  g.media.setTap(r.get());
  g.tape = std::move(r);
}

void stopRecording(Game& g) {
  // Only a recorder is stopped; a replaying tape is left alone.
  if (auto* r = dynamic_cast<TRecorder*>(g.tape.get())) r->stop();
}

// ------------------------------------------------------------------ replaying
ReplayFileRead readReplayFile(media::Media& m, const std::string& path, std::string& bytes, std::string& error) {
  // Read byte by byte: once the signature's length is in, a mismatch stops reading at once, and a
  // match lets the known size refuse a file over kMaxFileBytes before more is read; with the size
  // unknown the cap is checked at every byte.
  bytes.clear();
  media::StreamPtr s = m.readFile(path);
  if (!s) return ReplayFileRead::Cannot;
  const std::string_view magic(replay::kMagic, sizeof replay::kMagic);
  const int64_t size = s->size();
  auto tooLarge = [&] {
    s->close();
    bytes.clear();
    error = "the file is larger than " + std::to_string(replay::kMaxFileBytes >> 20) +
            " MB, more than any recorded game takes";
    return ReplayFileRead::Refused;
  };
  for (int c = s->readByte(); c >= 0; c = s->readByte()) {
    bytes.push_back(static_cast<char>(c));
    if (bytes.size() == magic.size()) {
      if (bytes != magic) break;   // told by its signature
      // A replay by its signature: one too large is refused before it is
      // read, where its size is known, and while it is read where not.
      if (size > static_cast<int64_t>(replay::kMaxFileBytes)) return tooLarge();
      if (size > 0) bytes.reserve(static_cast<size_t>(size));
    }
    if (bytes.size() > replay::kMaxFileBytes) return tooLarge();
  }
  s->close();
  if (bytes.size() < magic.size() || bytes.compare(0, magic.size(), magic) != 0) {
    // Empty, another file, or cut inside the signature: the reader names which.
    replay::ReplayReader reader;
    replay::ReplayHeader header;
    replay::ReplayError err;
    reader.open(bytes, header, err);
    error = err.message;
    bytes.clear();
    return ReplayFileRead::Refused;
  }
  return ReplayFileRead::Ok;
}

bool openReplay(const std::string& bytes, ReplayHeader& header, std::string& error, std::string& warning,
                replay::ErrorKind* kind) {
  replay::ReplayReader reader;
  replay::ReplayError err;
  if (!reader.open(bytes, header, err)) {
    error = err.message;
    if (kind) *kind = err.kind;
    return false;
  }
  if (header.gameVersion != gameVersion)
    warning = "recorded by Shardfall " + header.gameVersion + ", this is " + gameVersion +
              ": the game may have changed, so the replay may differ";
  return true;
}

namespace {

// Runs the recorded frames while the game runs and nothing differs (a
// watched replay goes on after a difference, to show what happens).
// Returns false when `afterFrame` stopped it.
bool runFrames(Game& g, TReplayer& t, bool stopAtDifference, const std::function<bool(Game&)>& afterFrame = {}) {
  // In a check a frame returning false does not stop the loop, which then ends on `running` or the
  // recording; a watched replay breaks. afterFrame sees only frames with no difference so far.
  while (g.stateManager->running && !t.quitAsked() && !(stopAtDifference && t.diverged()) && t.badFile().empty() &&
         t.nextFrame()) {
    if (!g.frame() && !stopAtDifference) break;
    if (afterFrame && !t.diverged() && !afterFrame(g)) return false;
  }
  return true;
}

}  // namespace

ReplayResult checkReplay(Game& g, const std::string& bytes, const std::function<bool(Game&)>& afterFrame) {
  // status 0 means the replay matches, 1 that it differs, 2 that the bytes are no readable replay.
  ReplayResult r;
  auto owned = std::make_unique<TReplayer>(g, bytes, false);
  TReplayer& t = *owned;
  std::string warning;
  if (!t.open(r.error, warning)) {
    r.status = 2;
    return r;
  }
  g.media.setEcho(false);
  g.media.setDrawing(false);   // nobody sees a check
  g.tape = std::move(owned);
  try {
    t.start(g);
    r.stopped = !runFrames(g, t, true, afterFrame);
    // The game quit while the recording holds more frames: a difference at the next frame.
    if (!r.stopped && !g.stateManager->running && !t.diverged() && t.nextFrame())
      t.diverge(t.frames() + 1, "the game has ended (quit), the recorded game goes on");
  } catch (const FatalError& e) {
    t.diverge(t.frames() + 1, "the game stopped with the fatal error \"" + e.message + "\"");
  }
  r.frames = t.frames();
  r.score = g.playerRecord->score;
  r.lives = g.playerRecord->lives;
  r.time = g.playerRecord->time;
  r.closed = t.closed();
  r.end = t.end();
  // Damage outranks a difference, which outranks a reader error; the end summary is compared only
  // when nothing else was found.
  if (!t.badFile().empty()) {
    r.status = 2;
    r.error = t.badFile();
  } else if (t.diverged()) {
    r.status = 1;
    r.divergedAt = t.divergedAt();
    r.divergence = t.divergence();
  } else if (!t.fileError().empty()) {
    r.status = 2;
    r.error = t.fileError();
  } else if (t.closed() && (t.end().score != r.score || t.end().lives != r.lives ||
                            std::memcmp(&t.end().time, &r.time, sizeof r.time) != 0 ||
                            t.end().hash != gameStateHash(g))) {
    r.status = 1;
    r.divergence = "the game ends with score " + std::to_string(r.score) + " and " + std::to_string(r.lives) +
                   " lives, the recorded game with score " + std::to_string(t.end().score) + " and " +
                   std::to_string(t.end().lives) + " lives";
  }
  // Destroying the replayer also clears the media's tap through the tape's destructor.
  g.tape.reset();
  return r;
}

// Exit status follows the help text: 2 for bad arguments or unreadable files, any argument
// beginning with '-' other than the help flags counting as bad.
int replayCheckMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const char* usage = "usage: shardfall-replay FILE\n";
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << usage
        << "Replays a recorded game (shardfall --record FILE) without a window, as fast as it goes,\n"
           "and compares the game's state with the recording's on every frame.\n"
           "Exit status: 0 the replay matches, 1 it differs (the first frame that differs is named),\n"
           "2 the file is no replay this program can read.\n";
    return 0;
  }
  if (args.size() != 1 || (!args[0].empty() && args[0][0] == '-')) {
    err << usage;
    return 2;
  }
  const std::string& path = args[0];
  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);
  std::string bytes, error, warning;
  switch (readReplayFile(m, path, bytes, error)) {
    case ReplayFileRead::Ok: break;
    case ReplayFileRead::Cannot: err << "shardfall-replay: cannot read " << path << "\n"; return 2;
    case ReplayFileRead::Refused: err << "shardfall-replay: " << path << ": " << error << "\n"; return 2;
  }
  ReplayHeader header;
  if (!openReplay(bytes, header, error, warning)) {
    err << "shardfall-replay: " << path << ": " << error << "\n";
    return 2;
  }
  if (!warning.empty()) err << "shardfall-replay: warning: " << warning << "\n";
  Game g(m);
  if (!g.startUp()) {
    err << "shardfall-replay: the game could not start\n";
    return 2;
  }
  // What the online tables would make of it, seen on the way: the server's
  // own account of the run.
  RunWatch run;
  // RunWatch sees each frame up to a difference, the same frames the server would check.
  const ReplayResult r = checkReplay(g, bytes, [&run](Game& game) {
    run.sawFrame(game);
    return true;
  });
  if (r.status == 2) {
    err << "shardfall-replay: " << path << ": " << r.error << "\n";
    return 2;
  }
  if (r.status == 1) {
    // A difference dated at frame 0 with no frames played and no end record lies in the start; one
    // with no frame number found in the end summary is reported as the end.
    if (r.divergedAt > 0)
      err << "shardfall-replay: " << path << ": frame " << r.divergedAt << " differs: " << r.divergence << "\n";
    else if (r.frames == 0 && !r.closed)
      err << "shardfall-replay: " << path << ": the start differs: " << r.divergence << "\n";
    else
      err << "shardfall-replay: " << path << ": the end differs: " << r.divergence << "\n";
    return 1;
  }
  auto [minutes, seconds] = formatPlayTime(r.time);
  out << path << ": " << r.frames << " frames, seed " << header.seed << ", recorded by Shardfall "
      << header.gameVersion << "\n";
  if (!r.closed)
    out << "the recording was not closed: the game stopped after frame " << r.frames << "\n";
  else
    out << "the game ended: " << replay::endReasonText(r.end.reason) << "\n";
  out << "every state check matched\n";
  out << "final score " << r.score << ", time " << minutes << ":" << seconds << ", lives " << r.lives << "\n";
  out << "level " << recordedLevelName(m, header);
  if (run.completed) {
    auto [cm, cs] = formatPlayTime(run.time);
    out << ": cleared at " << cm << ":" << cs << " with score " << run.score << "\n";
  } else {
    out << ": not cleared\n";
  }
  if (header.gameVersion != gameVersion) out << "not for the online tables: other-version\n";
  else if (*run.refusal()) out << "not for the online tables: " << run.refusal() << " (" << run.detail() << ")\n";
  else out << "a run the online tables take as verified\n";
  return 0;
}

int watchReplay(Game& g, const std::string& bytes) {
  // Returns 2 when the recording cannot be opened, otherwise 0 once it ends by Escape or quit.
  auto owned = std::make_unique<TReplayer>(g, bytes, true);
  TReplayer& t = *owned;
  std::string error, warning;
  if (!t.open(error, warning)) {
    g.logLine("cannot play the replay: " + error);
    return 2;
  }
  if (!warning.empty()) g.logLine("warning: " + warning);
  g.tape = std::move(owned);
  g.replaying = true;
  t.start(g);
  runFrames(g, t, false);
  // Escape or quit leaves at once without the end screen.
  if (!g.stateManager->running || t.quitAsked()) return 0;   // Escape
  if (!t.badFile().empty()) g.logLine("the replay stopped: " + t.badFile());
  if (!t.fileError().empty()) g.logLine("the replay stopped: " + t.fileError());
  g.logLine("end of replay after " + std::to_string(t.frames()) + " frames");
  // Hold the last picture until Escape; from here on the player's input is
  // the player's again.
  g.media.setTap(nullptr);
  media::Media& m = g.media;
  const std::vector<media::DrawCmd> last = m.lastFrame();
  // The last frame's draw commands are replayed under an overlay each pass; while the window is
  // suspended it only waits in 10 ms steps.
  for (;;) {
    if (m.appSuspended()) {
      m.delay(10);
      continue;
    }
    if (m.keyHit(media::KEY_ESCAPE)) return 0;
    m.flushKeys();
    m.clearScreen();
    m.drawCommands(last);
    m.setBlend(media::BLEND_ALPHA);
    m.setColor(0, 0, 0);
    m.setAlpha(0.7f);
    m.drawRect(200, 270, 400, 60);
    m.setAlpha(1);
    m.setColor(255, 255, 255);
    g.fontSet->setSize(14);
    drawCenteredText(g, "End of replay", 280, 200, 600);
    drawCenteredText(g, "Press ESC to quit", 302, 200, 600);
    m.flipScreen(-1);
  }
}

// ------------------------------------------------------------ stepped replay
TRecordedGame::TRecordedGame(std::string bytes) : bytes_(std::move(bytes)) {}

TRecordedGame::~TRecordedGame() {
  // The replayer is destroyed here, in the body, while the game and its media still exist.
  if (game_) game_->tape.reset();
}

// The recorded game runs in a headless media and game of its own, apart from the player's; tape_
// is a bare pointer into game_->tape, kept for stepping.
bool TRecordedGame::start(std::string& error) {
  media_ = std::make_unique<media::Media>(media::makeHeadlessBackend());
  media_->setEcho(false);
  game_ = std::make_unique<Game>(*media_);
  if (!game_->startUp()) {
    error = "the game could not start";
    return false;
  }
  media_->setDrawing(false);   // nobody sees it: the race draws it from its state
  auto owned = std::make_unique<TReplayer>(*game_, bytes_, false);
  TReplayer& t = *owned;
  std::string warning;
  if (!t.open(error, warning)) return false;
  tape_ = &t;
  game_->tape = std::move(owned);
  try {
    t.start(*game_);
  } catch (const FatalError& e) {
    // A fatal error during the start becomes a difference at frame 0, so error names it through
    // problem().
    t.diverge(0, "the game stopped with the fatal error \"" + e.message + "\"");
  }
  error = problem();
  return error.empty();
}

// One recorded frame per call; ended_ becomes permanent once the recording runs out, a problem
// appears, or the game stops running.
bool TRecordedGame::step() {
  auto& t = *static_cast<TReplayer*>(tape_);
  if (ended_ || !problem().empty() || !game_->stateManager->running || !t.nextFrame()) {
    ended_ = true;
    return false;
  }
  try {
    game_->frame();
  } catch (const FatalError& e) {
    // A fatal error inside the frame becomes a difference at the frame under way, which ends the
    // stepping.
    t.diverge(t.frames() + 1, "the game stopped with the fatal error \"" + e.message + "\"");
  }
  if (!problem().empty()) ended_ = true;
  return !ended_;
}

// Needs start to have set tape_; frames() answers 0 without it.
const replay::ReplayHeader& TRecordedGame::header() const { return static_cast<const TReplayer*>(tape_)->header(); }
uint32_t TRecordedGame::frames() const { return tape_ ? static_cast<const TReplayer*>(tape_)->frames() : 0; }

// Checked in this order: not started, damaged file, difference, reader error; "" means the game
// still agrees with its recording so far.
std::string TRecordedGame::problem() const {
  const auto* t = static_cast<const TReplayer*>(tape_);
  if (!t) return "the recording was not started";
  if (!t->badFile().empty()) return t->badFile();
  if (t->diverged())
    return "the game differs from the recording at frame " + std::to_string(t->divergedAt()) + ": " + t->divergence();
  if (!t->fileError().empty()) return t->fileError();
  return "";
}
