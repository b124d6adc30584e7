/*
 * Encodes a recording's header, frame records and end record into bytes, and decodes them again
 * with ReplayReader, checking each value as it is read. The writers append to a string through the
 * put helpers. `open` reads the header and leaves `pos_` at the first record. Each call to `next`
 * then decodes one record with a fresh Cursor that starts at `pos_`, and it moves `pos_` and
 * `frames_` forward only when the whole record was read without a failure. Once `next` returns
 * End, Unfinished or Error, `done_` makes it return that same answer on every later call.
 */
#include "core/replay_file.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace replay {

namespace {

// Which events carry which fields.
bool hasCode(media::InputEvent::Type t) {
  using E = media::InputEvent;
  // Only these types write and read a code svarint, and both writeFrame and readEvent ask this
  // function, so changing it changes the format in both directions.
  return t == E::KeyDown || t == E::KeyUp || t == E::Char || t == E::MouseDown || t == E::MouseUp || t == E::Wheel;
}
// The low seven bits of an event's type byte are its index in kEventTypes, so the table can name
// at most 127 types.
constexpr uint8_t kRepeatBit = 0x80;

// The file's numbers for the event types: fixed once written, whatever order
// the media layer lists its types in (a new type takes the next number).
constexpr media::InputEvent::Type kEventTypes[] = {
    media::InputEvent::KeyDown,   media::InputEvent::KeyUp,  media::InputEvent::Char,
    media::InputEvent::MouseMove, media::InputEvent::MouseDown, media::InputEvent::MouseUp,
    media::InputEvent::Suspend,   media::InputEvent::Resume, media::InputEvent::CloseRequest,
    media::InputEvent::Wheel,
};
constexpr size_t kEventTypeCount = sizeof kEventTypes / sizeof kEventTypes[0];

// A linear search in which the index is the file number, e.g. MouseMove gives 3.
uint8_t eventCode(media::InputEvent::Type t) {
  for (size_t i = 0; i < kEventTypeCount; ++i)
    if (kEventTypes[i] == t) return static_cast<uint8_t>(i);
  // This is 0x7f, or 127, which is past the ten listed types, so readEvent refuses it as unknown
  // event type 127.
  return 0xff & ~kRepeatBit;   // no type the game has: read back as unknown
}

void readEvent(Cursor& c, media::InputEvent& e) {
  const uint8_t t = c.u8();
  // The repeat bit is masked off before the range check: 0x80 reads as a repeated KeyDown, while
  // 0x8a gives type 10 and is refused.
  const size_t type = t & ~kRepeatBit;
  if (type >= kEventTypeCount) {
    c.bad("unknown event type " + std::to_string(type));
    return;
  }
  // The event is built from its type alone, so the only fields that come from the file are the
  // ones read below.
  e = media::InputEvent{kEventTypes[type]};
  e.repeat = (t & kRepeatBit) != 0;
  // The read goes on after bad(); the Cursor keeps the first failure and returns zeros from then
  // on.
  if (e.repeat && e.type != media::InputEvent::KeyDown) c.bad("a repeat flag on an event that is no key press");
  // The field order (code, then x and y) must match writeFrame's.
  if (hasCode(e.type)) e.code = c.svar();
  if (e.type == media::InputEvent::MouseMove) {
    e.x = c.svar();
    e.y = c.svar();
  }
}

void readFileOp(Cursor& c, media::FileOp& op) {
  const uint8_t k = c.u8();
  // A byte outside Read..MakeDir is refused before the cast below.
  if (k < media::FileOp::Read || k > media::FileOp::MakeDir) {
    c.bad("unknown file operation " + std::to_string(k));
    return;
  }
  op.kind = static_cast<media::FileOp::Kind>(k);
  op.path = c.str(4096);
  // Done or not; a look at a path answers none, file or folder.
  op.result = c.svarIn(0, op.kind == media::FileOp::Type ? 2 : 1, "a file operation's answer");
  // Data follows only for a Read or List that succeeded, the same condition writeFrame uses.
  if ((op.kind == media::FileOp::Read || op.kind == media::FileOp::List) && op.result != 0) op.data = c.str();
  if (op.kind == media::FileOp::Rename) op.data = c.str(4096);
}

}  // namespace

// Other, and any byte that no case names, gives "ended".
const char* endReasonText(EndReason r) {
  switch (r) {
    case EndReason::Menu: return "back to the menu";
    case EndReason::NewGame: return "a new game started";
    case EndReason::Quit: return "quit";
    case EndReason::Other: break;
  }
  return "ended";
}

// ------------------------------------------------------------------ writing
void writeHeader(std::string& o, const ReplayHeader& h) {
  // The field order here is the order in which open reads them back.
  o.append(kMagic, sizeof kMagic);
  putFixed(o, h.formatVersion, 2);
  putString(o, h.gameVersion);
  putFixed(o, h.seed, 4);
  putString(o, h.levelPath);
  putString(o, h.levelBytes);
  putString(o, h.start);
}

void writeFrame(std::string& o, const FrameRecord& f) {
  putU8(o, 'F');
  // Bit 1 marks pumps, bit 2 file operations and bit 4 a full hash; a frame with events and a full
  // hash writes 5.
  const uint8_t flags = (f.pumps.empty() ? 0 : 1) | (f.files.empty() ? 0 : 2) | (f.fullHash ? 4 : 0);
  putU8(o, flags);
  putSVar(o, f.clockDelta);
  if (!f.pumps.empty()) {
    putVar(o, static_cast<uint32_t>(f.pumps.size()));
    for (const PumpGroup& g : f.pumps) {
      putVar(o, g.pump);
      putVar(o, static_cast<uint32_t>(g.events.size()));
      for (const media::InputEvent& e : g.events) {
        // A repeated KeyDown writes 0 | 0x80 = 0x80.
        putU8(o, static_cast<uint8_t>(eventCode(e.type) | (e.repeat ? kRepeatBit : 0)));
        if (hasCode(e.type)) putSVar(o, e.code);
        if (e.type == media::InputEvent::MouseMove) {
          putSVar(o, e.x);
          putSVar(o, e.y);
        }
      }
    }
  }
  if (!f.files.empty()) {
    putVar(o, static_cast<uint32_t>(f.files.size()));
    for (const media::FileOp& op : f.files) {
      putU8(o, op.kind);
      putString(o, op.path);
      putSVar(o, op.result);
      if ((op.kind == media::FileOp::Read || op.kind == media::FileOp::List) && op.result != 0)
        putString(o, op.data);
      if (op.kind == media::FileOp::Rename) putString(o, op.data);
    }
  }
  if (f.fullHash) putFixed(o, f.hash, 8);
  else putFixed(o, stateCheck(f.hash), 2);
}

void writeEnd(std::string& o, const ReplayEnd& e) {
  putU8(o, 'E');
  putU8(o, static_cast<uint8_t>(e.reason));
  // This must equal the number of frame records written, or next refuses the end record.
  putVar(o, e.frames);
  putSVar(o, e.score);
  putSVar(o, e.lives);
  putFloat(o, e.time);
  putFixed(o, e.hash, 8);
}

// ------------------------------------------------------------------ reading
bool ReplayReader::open(std::string_view bytes, ReplayHeader& h, ReplayError& err) {
  // All of the state is reset, so a reader can be opened again on other bytes.
  data_ = bytes;
  pos_ = 0;
  frames_ = 0;
  done_ = Next::Frame;
  err = {};
  // A file shorter than the signature is compared on its own length, so a prefix of the signature
  // passes here and is reported as truncated below.
  const size_t n = std::min(bytes.size(), sizeof kMagic);
  if (bytes.empty()) {
    err = {ErrorKind::Truncated, "the file is empty: no game was recorded in it"};
  } else if (std::memcmp(bytes.data(), kMagic, n) != 0) {
    err = {ErrorKind::NotAReplay, "not a Shardfall replay (it does not begin with the replay signature)"};
  } else {
    // The cursor starts just past the signature, so the version is the first thing read.
    Cursor c(bytes, n);
    h.formatVersion = static_cast<uint16_t>(c.fixed(2));
    // The check on n catches a short file that matched as a prefix of the signature.
    if (n < sizeof kMagic || !c.ok()) {
      err = {ErrorKind::Truncated, "the file ends inside the replay's header"};
    } else if (h.formatVersion < kOldestFormatVersion || h.formatVersion > kFormatVersion) {
      // Named by both versions, so a player knows which game plays it.
      err = {ErrorKind::Version, std::string("made by ") +
                                     (h.formatVersion < kFormatVersion ? "an older" : "a newer") +
                                     " version of the game (format " + std::to_string(h.formatVersion) +
                                     "); this game plays format " + std::to_string(kFormatVersion)};
    } else {
      h.gameVersion = c.str(256);
      h.seed = static_cast<uint32_t>(c.fixed(4));
      h.levelPath = c.str(4096);
      h.levelBytes = c.str();
      h.start = c.str();
      if (c.truncated()) err = {ErrorKind::Truncated, "the file ends inside the replay's header"};
      else if (!c.ok()) err = {ErrorKind::Malformed, "the replay's header is damaged: " + c.why()};
      // Set even when the header is damaged; done_ = Error keeps next from reading on.
      pos_ = c.pos();
    }
  }
  if (err) {
    error_ = err;
    done_ = Next::Error;
    return false;
  }
  return true;
}

ReplayReader::Next ReplayReader::next(FrameRecord& f, ReplayEnd& end, ReplayError& err) {
  if (done_ != Next::Frame) {
    err = error_;
    return done_;
  }
  // A stop exactly between two records is a recording that was never closed, not an error.
  if (pos_ == data_.size()) return done_ = Next::Unfinished;
  // The frame's number, used in messages; it is stored only once the record reads cleanly.
  const uint32_t frame = frames_ + 1;
  // A fresh cursor means a failed record leaves pos_ at that record's start, and the message
  // reports that offset.
  Cursor c(data_, pos_);
  const uint8_t tag = c.u8();
  if (tag == 'F') {
    f = FrameRecord();
    const uint8_t flags = c.u8();
    if (flags & ~7u) c.bad("unknown frame flags");
    // Any frame time: a window left away for days measures days.
    f.clockDelta = c.svar();
    if (flags & 1) {
      const uint32_t groups = c.count("event groups");
      uint32_t lastPump = 0;
      for (uint32_t i = 0; i < groups && c.ok(); ++i) {
        PumpGroup g;
        g.pump = c.var();
        // Pump numbers must rise strictly, e.g. 0, 2, 5; a repeated 2 is refused.
        if (i > 0 && g.pump <= lastPump) c.bad("event groups out of order");
        lastPump = g.pump;
        // count refuses a number larger than the bytes that are left, so this resize is bounded by
        // the file's size.
        const uint32_t n = c.count("events");
        g.events.resize(n);
        for (uint32_t k = 0; k < n && c.ok(); ++k) readEvent(c, g.events[k]);
        f.pumps.push_back(std::move(g));
      }
    }
    if (flags & 2) {
      const uint32_t n = c.count("file operations");
      f.files.resize(n);
      for (uint32_t k = 0; k < n && c.ok(); ++k) readFileOp(c, f.files[k]);
    }
    f.fullHash = (flags & 4) != 0;
    f.hash = c.fixed(f.fullHash ? 8 : 2);
    if (c.ok()) {
      pos_ = c.pos();
      frames_ = frame;
      return Next::Frame;
    }
  } else if (tag == 'E') {
    const uint8_t reason = c.u8();
    // The range 1..4 is exactly EndReason's values; the check is skipped if the byte itself was
    // missing.
    if (c.ok() && (reason < 1 || reason > 4)) c.bad("unknown end reason");
    end.reason = static_cast<EndReason>(reason);
    end.frames = c.var();
    end.score = c.svar();
    end.lives = c.svar();
    end.time = c.f32();
    end.hash = c.fixed(8);
    if (c.ok() && end.frames != frames_)
      c.bad("the end record counts " + std::to_string(end.frames) + " frames, the file holds " +
            std::to_string(frames_));
    // The end record must finish the file.
    if (c.ok() && c.pos() != data_.size()) c.bad("bytes follow the end record");
    if (c.ok()) {
      pos_ = c.pos();
      return done_ = Next::End;
    }
  } else {
    c.bad("unknown record");
  }
  // Whether a failure is truncated or malformed comes from the cursor's first failure.
  error_.kind = c.truncated() ? ErrorKind::Truncated : ErrorKind::Malformed;
  const std::string where = tag == 'E' ? "the end record" : "the record of frame " + std::to_string(frame);
  error_.message = (c.truncated() ? "truncated: " : "damaged: ") + c.why() + " (in " + where + ", at byte " +
                   std::to_string(pos_) + ")";
  err = error_;
  return done_ = Next::Error;
}

}  // namespace replay
