// The replay file: a recorded game as bytes, written by `shardfall --record`
// and read by `shardfall --replay` and `shardfall-replay`. Here only the
// bytes (no game): the writer's encoding and a reader that checks
// everything it reads, so a broken or hostile file gives an error and never
// a crash or a huge allocation.
//
// Layout (numbers little-endian; a varint is an unsigned LEB128 number of
// at most five bytes, an svarint a zigzag-coded signed one; a string is a
// varint length and that many bytes):
//
//   "SFREPLAY", u16 format version,
//   string game version, u32 seed, string level path, string level bytes,
//   the start state (ReplayStart, field by field in declaration order; a
//   list is a varint count and its items; `lives` from version 2 on),
//   then records, each beginning with a tag byte:
//     'F' one frame: u8 flags, svarint clock delta (ms),
//         [flag 1: varint groups; each varint pump, varint count, events;
//          an event is u8 type (its file number, high bit: a key's repeat)
//          and the fields its type has],
//         [flag 2: varint count, file operations],
//         flag 4: u64 state hash, otherwise u16 state check
//         (format version 2 on: the start state ends with the editor's file)
//     'E' the end:   u8 reason, varint frames, svarint score, svarint lives,
//                    u32 time (float bits), u64 state hash
//
// A recording is written as the game goes, one frame record at a time, and
// closed with the end record. A file that stops cleanly between two records
// is a recording the game never closed (it crashed or was killed): every
// frame in it can still be replayed. A file that stops inside a record or
// inside the header is truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/media.h"

namespace replay {

inline constexpr char kMagic[8] = {'S', 'F', 'R', 'E', 'P', 'L', 'A', 'Y'};
// Version 2 adds the lives a game starts with (a level of a set carries
// them over from the level before) and the file the editor works on to the
// start state, and the folder listings and folder creations of the editor's
// Open and Save as to the file operations; a version 1 recording still plays
// (with ten lives, and its editor works on default.lvl, as every editor of
// its time did).
inline constexpr uint16_t kFormatVersion = 2;
inline constexpr uint16_t kOldestFormatVersion = 1;
// A full state hash is written every this many frames, a 16-bit check of it
// on the frames between.
inline constexpr int kHashEvery = 60;
// The largest recording a program reads. A frame of play takes about ten
// bytes (a hundred with much input), so a day of play fits many times over;
// a larger file is no recording and is refused before it fills the memory.
inline constexpr size_t kMaxFileBytes = size_t{128} << 20;

// What a game carries over from before its start: everything the frames
// that follow read and the start of a game does not set afresh.
struct ReplayStart {
  uint32_t clock = 0;                 // the frame timer's last reading
  float timeScale = 1.0f;
  float gravity = 0.0015f;
  std::string slowMotion = "none";
  float soundPitch = 1.0f;
  int nextBrickId = 0;
  int countdownMarks = 0;
  float countdownElapsed = 0, countdownAlpha = 1, countdownX = 350, countdownY = 200;
  std::string countdownText;
  float pointerX = 0, pointerY = 0, pointerPrevX = 0, pointerPrevY = 0, sensitivity = 1;
  int leftClicked = 0, rightClicked = 0;
  int mouseX = 0, mouseY = 0;
  int mouseDown[3] = {0, 0, 0};       // buttons 1..3
  int mouseHits[3] = {0, 0, 0};
  int notificationVisible = 0;
  float notificationX = 0, notificationY = 0;
  std::string notificationTitle, notificationText;
  // The editor's state that outlives a game: its clipboard and what the
  // pointer carries (bricks as lines of a level file).
  std::string clipboard, heldBrick;
  int heldPowerUpKind = 0;            // 0: none
  float heldPowerUpX = 0, heldPowerUpY = 0;
  int editorSelecting = 0, editorSnapping = 0, editorPlacing = 0;
  float dragStartX = 0, dragStartY = 0;

  // The keyboard as the last input step left it: each key with any state
  // (down since the last flush, presses not yet read, physically held: a
  // modifier held across the start still counts), the typed characters not
  // yet taken, and the wheel's notches not yet read and of this frame.
  struct Key {
    uint8_t code = 0;
    uint8_t down = 0, held = 0;       // 0 or 1
    int32_t hits = 0;                 // 0 or more
  };
  std::vector<Key> keys;              // in key order, each at most once
  std::vector<int> chars;             // 1..255
  int wheel = 0, pointerWheel = 0;
  // The carried capsule beyond its kind and place: put into a brick, it
  // falls out at its own speed.
  float heldPowerUpFallSpeed = 0;
  int heldPowerUpFalling = 0, heldPowerUpHighlighted = 0;
  // The rest of the editor's state: the rectangle and the erasing under
  // way, the drag, the brush and the count of changes.
  int editorBanding = 0, editorErasing = 0, editorCarrying = 0, editorCarryMoved = 0;
  float brushRed = 127.5f, brushGreen = 127.5f, brushBlue = 127.5f, brushAlpha = 1.0f;
  uint64_t editorRevision = 0;
  // The editor's controls, made on the first editor frame of the run and
  // kept: the swatches (a right click stores the brush in one) and the
  // sliders' knobs. Empty lists: not made yet.
  int controlsMade = 0, controlsMouseBlocked = 0;
  struct Swatch {
    int red = 255, green = 255, blue = 255;
    float alpha = 1;
  };
  std::vector<Swatch> swatches;
  struct Knob {
    float value = 127.5f, opacity = 1, offset = 0;
    int dragging = 0;                 // 0 or 1
  };
  std::vector<Knob> knobs;            // in slider order
  // The lives the game starts with: 10, or what a set's level before left.
  int lives = 10;
  // The level file the editor's S and L work on ("" for a new level not
  // saved yet). Format version 2 on.
  std::string editorFile = "default.lvl";
};

struct ReplayHeader {
  uint16_t formatVersion = kFormatVersion;
  std::string gameVersion;
  uint32_t seed = 0;
  std::string levelPath;
  std::string levelBytes;
  ReplayStart start;
};

// The window events one pump of a frame took: pump 0 is the wait at the
// top of the frame (however many times it asked while the window was
// away), 1, 2, ... the pumps after it.
struct PumpGroup {
  uint32_t pump = 0;
  std::vector<media::InputEvent> events;
};

struct FrameRecord {
  int32_t clockDelta = 0;             // ms since the frame timer's previous reading
  std::vector<PumpGroup> pumps;
  std::vector<media::FileOp> files;
  bool fullHash = false;
  uint64_t hash = 0;                  // full hash, or the check in its low 16 bits
};

enum class EndReason : uint8_t { Menu = 1, NewGame = 2, Quit = 3, Other = 4 };
const char* endReasonText(EndReason r);

struct ReplayEnd {
  EndReason reason = EndReason::Other;
  uint32_t frames = 0;
  int32_t score = 0, lives = 0;
  float time = 0;
  uint64_t hash = 0;
};

// The 16-bit check written on frames without a full hash.
inline uint64_t stateCheck(uint64_t hash) { return hash & 0xffff; }
// True when the frame's recorded hash (or check) matches `hash`.
inline bool frameMatches(const FrameRecord& f, uint64_t hash) {
  return f.fullHash ? f.hash == hash : f.hash == stateCheck(hash);
}

// ------------------------------------------------------------------ writing
// Each call appends the encoded bytes to `out`.
void writeHeader(std::string& out, const ReplayHeader& h);
void writeFrame(std::string& out, const FrameRecord& f);
void writeEnd(std::string& out, const ReplayEnd& e);

// ------------------------------------------------------------------ reading
enum class ErrorKind {
  None,
  NotAReplay,      // no replay's signature: some other file
  Version,         // a replay of another format version
  Truncated,       // the bytes stop inside the header or a record
  Malformed,       // a value that no recording writes
};

struct ReplayError {
  ErrorKind kind = ErrorKind::None;
  std::string message;
  explicit operator bool() const { return kind != ErrorKind::None; }
};

class ReplayReader {
 public:
  // Reads the header of a whole file's bytes (which must outlive the reader).
  bool open(std::string_view bytes, ReplayHeader& header, ReplayError& error);

  enum class Next { Frame, End, Unfinished, Error };
  // The next record: a frame, the end record, the clean end of a recording
  // that was never closed, or an error. After End, Unfinished or Error it
  // keeps answering the same.
  Next next(FrameRecord& frame, ReplayEnd& end, ReplayError& error);

  // Frames read so far.
  uint32_t frames() const { return frames_; }
  size_t offset() const { return pos_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  uint32_t frames_ = 0;
  Next done_ = Next::Frame;
  ReplayError error_;
};

}  // namespace replay
