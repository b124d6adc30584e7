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
//   string the game's state as the game was when the recorded one began
//   (app/game_state.h writes and reads it),
//   then records, each beginning with a tag byte:
//     'F' one frame: u8 flags, svarint clock delta (ms),
//         [flag 1: varint groups; each varint pump, varint count, events;
//          an event is u8 type (its file number, high bit: a key's repeat)
//          and the fields its type has],
//         [flag 2: varint count, file operations],
//         flag 4: u64 state hash, otherwise u16 state check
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
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "media/media.h"

namespace replay {

inline constexpr char kMagic[8] = {'S', 'F', 'R', 'E', 'P', 'L', 'A', 'Y'};
// Version 3 keeps the whole state of the game, written by the same walk
// that the state hash reads; version 4's state also holds the rules the
// game is played by (slow motion on the right button, a race). A recording
// of an older version holds a start this game cannot rebuild, so it is
// refused by its version.
inline constexpr uint16_t kFormatVersion = 4;
inline constexpr uint16_t kOldestFormatVersion = 4;
// A full state hash is written every this many frames, a 16-bit check of it
// on the frames between.
inline constexpr int kHashEvery = 60;
// The largest recording a program reads. A frame of play takes about ten
// bytes (a hundred with much input), so a day of play fits many times over;
// a larger file is no recording and is refused before it fills the memory.
inline constexpr size_t kMaxFileBytes = size_t{128} << 20;

struct ReplayHeader {
  uint16_t formatVersion = kFormatVersion;
  std::string gameVersion;
  uint32_t seed = 0;
  std::string levelPath;
  std::string levelBytes;
  // The game's state at the recorded game's start (saveGameState's bytes).
  std::string start;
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

// ------------------------------------------------------------------ bytes
// The numbers and texts a recording is made of, for the records here and
// for the game's state (app/game_state.h).
inline void putU8(std::string& o, uint8_t v) { o.push_back(static_cast<char>(v)); }
inline void putFixed(std::string& o, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// A varint into `out`, which has room for five bytes; returns its length.
inline size_t encodeVar(char* out, uint32_t v) {
  size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<char>(v);
  return n;
}
inline void putVar(std::string& o, uint32_t v) {
  char bytes[5];
  o.append(bytes, encodeVar(bytes, v));
}
inline void putSVar(std::string& o, int32_t v) {
  putVar(o, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
}
inline void putFloat(std::string& o, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putFixed(o, bits, 4);
}
inline void putString(std::string& o, std::string_view s) {
  putVar(o, static_cast<uint32_t>(s.size()));
  o.append(s.data(), s.size());
}


// A length is never believed beyond the bytes that are left; the texts
// the game writes short (names, paths, messages) have limits of their own.
inline constexpr uint32_t kMaxString = UINT32_MAX;

// Reads from a byte range; the first failure sticks (truncated or malformed)
// and every later read returns zero.
class Cursor {
 public:
  Cursor(std::string_view d, size_t pos) : d_(d), pos_(pos) {}
  size_t pos() const { return pos_; }
  bool ok() const { return !truncated_ && !malformed_; }
  bool truncated() const { return truncated_; }
  const std::string& why() const { return why_; }
  size_t left() const { return d_.size() - pos_; }

  void bad(const std::string& why) {
    if (!ok()) return;
    malformed_ = true;
    why_ = why;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return static_cast<uint8_t>(d_[pos_++]);
  }
  uint64_t fixed(int bytes) {
    if (!need(static_cast<size_t>(bytes))) return 0;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(d_[pos_++])) << (8 * i);
    return v;
  }
  uint32_t var() {
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
      if (!need(1)) return 0;
      const uint8_t b = static_cast<uint8_t>(d_[pos_++]);
      if (i == 4 && b > 0x0f) {
        bad("a number does not fit in 32 bits");
        return 0;
      }
      v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) return v;
    }
    bad("a number does not fit in 32 bits");
    return 0;
  }
  int32_t svar() {
    const uint32_t z = var();
    return static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  float f32() {
    const uint32_t bits = static_cast<uint32_t>(fixed(4));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // A float the game can hold: finite and inside [lo, hi]; 0 when not.
  float f32In(float lo, float hi, const char* what) {
    const float f = f32();
    if (ok() && !(f >= lo && f <= hi)) bad(std::string(what) + " out of range");
    return ok() ? f : 0.0f;
  }
  int32_t svarIn(int32_t lo, int32_t hi, const char* what) {
    const int32_t v = svar();
    if (ok() && (v < lo || v > hi)) bad(std::string(what) + " out of range");
    return ok() ? v : 0;
  }
  // A yes or no, written as 0 or 1.
  int32_t flag(const char* what) { return svarIn(0, 1, what); }
  std::string str(uint32_t limit = kMaxString) { return bytes(var(), limit); }
  // `n` bytes as a text of at most `limit` bytes.
  std::string bytes(uint32_t n, uint32_t limit = kMaxString) {
    if (!ok()) return {};
    if (n > limit) {
      bad("a text of " + std::to_string(n) + " bytes is longer than any recording holds");
      return {};
    }
    if (!need(n)) return {};
    std::string s(d_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // A count of items that each take at least one byte.
  uint32_t count(const char* what) {
    const uint32_t n = var();
    if (ok() && n > left()) {
      // More items than bytes left: the file stops inside them, or lies.
      truncated_ = true;
      why_ = std::string("the file ends inside a list of ") + what;
    }
    return ok() ? n : 0;
  }

 private:
  bool need(size_t n) {
    if (!ok()) return false;
    if (left() < n) {
      truncated_ = true;
      why_ = "the file ends early";
      return false;
    }
    return true;
  }
  std::string_view d_;
  size_t pos_;
  bool truncated_ = false, malformed_ = false;
  std::string why_;
};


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
