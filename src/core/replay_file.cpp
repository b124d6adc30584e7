#include "core/replay_file.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace replay {

namespace {

// A length is never believed beyond the bytes that are left; the texts
// the game writes short (names, paths, messages) have limits of their own.
constexpr uint32_t kMaxString = UINT32_MAX;
// Presses not yet read and wheel notches: the input state holds them far
// below an int's end (the wheel at a million), so counting on cannot overflow.
constexpr int32_t kMaxCount = 1000000;
// Places on the screen (pointer, window, countdown, what the pointer
// carries): the game keeps them on or near its 800 x 600 screen; far beyond
// that, a number would only be there to overflow the game's arithmetic.
constexpr float kMaxPlace = 100000.0f;
// The editor's controls: more swatches or sliders than its panel could show
// were never written.
constexpr uint32_t kMaxSwatches = 256, kMaxKnobs = 64;

// ------------------------------------------------------------------ encoding
void putU8(std::string& o, uint8_t v) { o.push_back(static_cast<char>(v)); }
void putFixed(std::string& o, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) o.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putVar(std::string& o, uint32_t v) {
  while (v >= 0x80) {
    o.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  o.push_back(static_cast<char>(v));
}
void putSVar(std::string& o, int32_t v) {
  putVar(o, (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
}
void putFloat(std::string& o, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putFixed(o, bits, 4);
}
void putString(std::string& o, std::string_view s) {
  putVar(o, static_cast<uint32_t>(s.size()));
  o.append(s.data(), s.size());
}

// Which events carry which fields.
bool hasCode(media::InputEvent::Type t) {
  using E = media::InputEvent;
  return t == E::KeyDown || t == E::KeyUp || t == E::Char || t == E::MouseDown || t == E::MouseUp || t == E::Wheel;
}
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

uint8_t eventCode(media::InputEvent::Type t) {
  for (size_t i = 0; i < kEventTypeCount; ++i)
    if (kEventTypes[i] == t) return static_cast<uint8_t>(i);
  return 0xff & ~kRepeatBit;   // no type the game has: read back as unknown
}

void putStart(std::string& o, const ReplayStart& s, uint16_t version) {
  putFixed(o, s.clock, 4);
  putFloat(o, s.timeScale);
  putFloat(o, s.gravity);
  putString(o, s.slowMotion);
  putFloat(o, s.soundPitch);
  putSVar(o, s.nextBrickId);
  putSVar(o, s.countdownMarks);
  putFloat(o, s.countdownElapsed);
  putFloat(o, s.countdownAlpha);
  putFloat(o, s.countdownX);
  putFloat(o, s.countdownY);
  putString(o, s.countdownText);
  putFloat(o, s.pointerX);
  putFloat(o, s.pointerY);
  putFloat(o, s.pointerPrevX);
  putFloat(o, s.pointerPrevY);
  putFloat(o, s.sensitivity);
  putSVar(o, s.leftClicked);
  putSVar(o, s.rightClicked);
  putSVar(o, s.mouseX);
  putSVar(o, s.mouseY);
  for (int i = 0; i < 3; ++i) putSVar(o, s.mouseDown[i]);
  for (int i = 0; i < 3; ++i) putSVar(o, s.mouseHits[i]);
  putSVar(o, s.notificationVisible);
  putFloat(o, s.notificationX);
  putFloat(o, s.notificationY);
  putString(o, s.notificationTitle);
  putString(o, s.notificationText);
  putString(o, s.clipboard);
  putString(o, s.heldBrick);
  putSVar(o, s.heldPowerUpKind);
  putFloat(o, s.heldPowerUpX);
  putFloat(o, s.heldPowerUpY);
  putSVar(o, s.editorSelecting);
  putSVar(o, s.editorSnapping);
  putSVar(o, s.editorPlacing);
  putFloat(o, s.dragStartX);
  putFloat(o, s.dragStartY);
  putVar(o, static_cast<uint32_t>(s.keys.size()));
  for (const ReplayStart::Key& k : s.keys) {
    putU8(o, k.code);
    putU8(o, k.down);
    putU8(o, k.held);
    putSVar(o, k.hits);
  }
  putVar(o, static_cast<uint32_t>(s.chars.size()));
  for (int c : s.chars) putVar(o, static_cast<uint32_t>(c));
  putSVar(o, s.wheel);
  putSVar(o, s.pointerWheel);
  putFloat(o, s.heldPowerUpFallSpeed);
  putSVar(o, s.heldPowerUpFalling);
  putSVar(o, s.heldPowerUpHighlighted);
  putSVar(o, s.editorBanding);
  putSVar(o, s.editorErasing);
  putSVar(o, s.editorCarrying);
  putSVar(o, s.editorCarryMoved);
  putFloat(o, s.brushRed);
  putFloat(o, s.brushGreen);
  putFloat(o, s.brushBlue);
  putFloat(o, s.brushAlpha);
  putFixed(o, s.editorRevision, 8);
  putSVar(o, s.controlsMade);
  putSVar(o, s.controlsMouseBlocked);
  putVar(o, static_cast<uint32_t>(s.swatches.size()));
  for (const ReplayStart::Swatch& w : s.swatches) {
    putSVar(o, w.red);
    putSVar(o, w.green);
    putSVar(o, w.blue);
    putFloat(o, w.alpha);
  }
  putVar(o, static_cast<uint32_t>(s.knobs.size()));
  for (const ReplayStart::Knob& k : s.knobs) {
    putFloat(o, k.value);
    putFloat(o, k.opacity);
    putFloat(o, k.offset);
    putU8(o, static_cast<uint8_t>(k.dragging));
  }
  if (version >= 2) {
    putSVar(o, s.lives);
    putString(o, s.editorFile);
  }
}

// ------------------------------------------------------------------ decoding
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
  std::string str(uint32_t limit = kMaxString) {
    const uint32_t n = var();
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

// Every number is checked against what the game can have written, so the
// start the replay restores is one the game could be in: nothing read here
// reaches the game's arithmetic unbounded.
void readStart(Cursor& c, ReplayStart& s, uint16_t version) {
  const float X = kMaxPlace;
  s.clock = static_cast<uint32_t>(c.fixed(4));
  // Slow motion holds the time scale between a tenth and one.
  s.timeScale = c.f32In(0, 1, "the time scale");
  s.gravity = c.f32In(-1, 1, "the gravity");
  s.slowMotion = c.str(16);
  s.soundPitch = c.f32In(0, 4, "the sound's pitch");
  // Every brick made counts it up by one; the game stops counting at the
  // end of an int.
  s.nextBrickId = c.svarIn(0, INT32_MAX, "the next brick number");
  s.countdownMarks = c.svarIn(0, 4, "the countdown's marks");
  s.countdownElapsed = c.f32In(-1e9f, 1e9f, "the countdown's time");
  s.countdownAlpha = c.f32In(-1e9f, 1e9f, "the countdown's opacity");
  s.countdownX = c.f32In(-X, X, "the countdown's place");
  s.countdownY = c.f32In(-X, X, "the countdown's place");
  s.countdownText = c.str(16);
  s.pointerX = c.f32In(-X, X, "the pointer's place");
  s.pointerY = c.f32In(-X, X, "the pointer's place");
  s.pointerPrevX = c.f32In(-X, X, "the pointer's place");
  s.pointerPrevY = c.f32In(-X, X, "the pointer's place");
  s.sensitivity = c.f32In(0, 100, "the pointer's sensitivity");
  s.leftClicked = c.flag("a click");
  s.rightClicked = c.flag("a click");
  s.mouseX = c.svarIn(-kMaxCount, kMaxCount, "the mouse's place");
  s.mouseY = c.svarIn(-kMaxCount, kMaxCount, "the mouse's place");
  for (int i = 0; i < 3; ++i) s.mouseDown[i] = c.flag("a mouse button's state");
  for (int i = 0; i < 3; ++i) s.mouseHits[i] = c.svarIn(0, kMaxCount, "a mouse button's presses");
  s.notificationVisible = c.flag("the notification's visibility");
  s.notificationX = c.f32In(-X, X, "the notification's place");
  s.notificationY = c.f32In(-X, X, "the notification's place");
  s.notificationTitle = c.str(4096);
  s.notificationText = c.str(4096);
  s.clipboard = c.str();
  s.heldBrick = c.str(4096);
  s.heldPowerUpKind = c.svar();   // any: a level may name kinds the game has not
  s.heldPowerUpX = c.f32In(-X, X, "the carried capsule's place");
  s.heldPowerUpY = c.f32In(-X, X, "the carried capsule's place");
  s.editorSelecting = c.flag("the editor's state");
  s.editorSnapping = c.flag("the editor's state");
  s.editorPlacing = c.flag("the editor's state");
  s.dragStartX = c.f32In(-X, X, "the rectangle's corner");
  s.dragStartY = c.f32In(-X, X, "the rectangle's corner");
  const uint32_t keys = c.count("keys");
  for (uint32_t i = 0; i < keys && c.ok(); ++i) {
    ReplayStart::Key k;
    k.code = c.u8();
    k.down = c.u8();
    k.held = c.u8();
    k.hits = c.svar();
    if (k.down > 1 || k.held > 1 || k.hits < 0 || k.hits > kMaxCount) c.bad("a key's state that no keyboard has");
    if (!s.keys.empty() && k.code <= s.keys.back().code) c.bad("keys out of order");
    s.keys.push_back(k);
  }
  const uint32_t chars = c.count("typed characters");
  if (c.ok() && chars > 256) c.bad("more typed characters than the game keeps");
  for (uint32_t i = 0; i < chars && c.ok(); ++i) {
    const uint32_t ch = c.var();
    if (ch < 1 || ch > 255) c.bad("a typed character out of range");
    s.chars.push_back(static_cast<int>(ch));
  }
  s.wheel = c.svar();
  s.pointerWheel = c.svar();
  if (s.wheel < -kMaxCount || s.wheel > kMaxCount || s.pointerWheel < -kMaxCount || s.pointerWheel > kMaxCount)
    c.bad("more wheel notches than the game counts");
  s.heldPowerUpFallSpeed = c.f32In(-1e9f, 1e9f, "the carried capsule's speed");
  s.heldPowerUpFalling = c.flag("the carried capsule's state");
  s.heldPowerUpHighlighted = c.flag("the carried capsule's state");
  s.editorBanding = c.flag("the editor's state");
  s.editorErasing = c.svarIn(0, 2, "the editor's state");
  s.editorCarrying = c.flag("the editor's state");
  s.editorCarryMoved = c.flag("the editor's state");
  // Made into whole numbers where a brick is laid: a colour from 0 to 255.
  s.brushRed = c.f32In(0, 255, "the brush's colour");
  s.brushGreen = c.f32In(0, 255, "the brush's colour");
  s.brushBlue = c.f32In(0, 255, "the brush's colour");
  s.brushAlpha = c.f32In(0, 1, "the brush's opacity");
  s.editorRevision = c.fixed(8);
  s.controlsMade = c.flag("the editor's controls");
  s.controlsMouseBlocked = c.flag("the editor's controls");
  const uint32_t swatches = c.count("swatches");
  if (c.ok() && swatches > kMaxSwatches) c.bad("more swatches than the editor has");
  for (uint32_t i = 0; i < swatches && c.ok(); ++i) {
    ReplayStart::Swatch w;
    w.red = c.svarIn(0, 255, "a swatch's colour");
    w.green = c.svarIn(0, 255, "a swatch's colour");
    w.blue = c.svarIn(0, 255, "a swatch's colour");
    w.alpha = c.f32In(0, 1, "a swatch's opacity");
    s.swatches.push_back(w);
  }
  const uint32_t knobs = c.count("slider knobs");
  if (c.ok() && knobs > kMaxKnobs) c.bad("more sliders than the editor has");
  for (uint32_t i = 0; i < knobs && c.ok(); ++i) {
    ReplayStart::Knob k;
    k.value = c.f32In(0, 255, "a slider's value");
    k.opacity = c.f32In(0, 1, "a slider's opacity");
    k.offset = c.f32In(-1000, 1000, "a slider's knob");
    const uint8_t dragging = c.u8();
    if (dragging > 1) c.bad("a knob's state that no slider has");
    k.dragging = dragging;
    s.knobs.push_back(k);
  }
  // Format 1 knew no other start than ten lives, and no editor file but
  // default.lvl.
  s.lives = version >= 2 ? c.svarIn(1, 1000000, "the lives the game starts with") : 10;
  if (version >= 2) s.editorFile = c.str(4096);
  if (s.slowMotion != "none" && s.slowMotion != "up" && s.slowMotion != "down")
    c.bad("unknown slow-motion mode \"" + s.slowMotion + "\"");
}

void readEvent(Cursor& c, media::InputEvent& e) {
  const uint8_t t = c.u8();
  const size_t type = t & ~kRepeatBit;
  if (type >= kEventTypeCount) {
    c.bad("unknown event type " + std::to_string(type));
    return;
  }
  e = media::InputEvent{kEventTypes[type]};
  e.repeat = (t & kRepeatBit) != 0;
  if (e.repeat && e.type != media::InputEvent::KeyDown) c.bad("a repeat flag on an event that is no key press");
  if (hasCode(e.type)) e.code = c.svar();
  if (e.type == media::InputEvent::MouseMove) {
    e.x = c.svar();
    e.y = c.svar();
  }
}

void readFileOp(Cursor& c, media::FileOp& op) {
  const uint8_t k = c.u8();
  if (k < media::FileOp::Read || k > media::FileOp::MakeDir) {
    c.bad("unknown file operation " + std::to_string(k));
    return;
  }
  op.kind = static_cast<media::FileOp::Kind>(k);
  op.path = c.str(4096);
  // Done or not; a look at a path answers none, file or folder.
  op.result = c.svarIn(0, op.kind == media::FileOp::Type ? 2 : 1, "a file operation's answer");
  if ((op.kind == media::FileOp::Read || op.kind == media::FileOp::List) && op.result != 0) op.data = c.str();
  if (op.kind == media::FileOp::Rename) op.data = c.str(4096);
}

}  // namespace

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
  o.append(kMagic, sizeof kMagic);
  putFixed(o, h.formatVersion, 2);
  putString(o, h.gameVersion);
  putFixed(o, h.seed, 4);
  putString(o, h.levelPath);
  putString(o, h.levelBytes);
  putStart(o, h.start, h.formatVersion);
}

void writeFrame(std::string& o, const FrameRecord& f) {
  putU8(o, 'F');
  const uint8_t flags = (f.pumps.empty() ? 0 : 1) | (f.files.empty() ? 0 : 2) | (f.fullHash ? 4 : 0);
  putU8(o, flags);
  putSVar(o, f.clockDelta);
  if (!f.pumps.empty()) {
    putVar(o, static_cast<uint32_t>(f.pumps.size()));
    for (const PumpGroup& g : f.pumps) {
      putVar(o, g.pump);
      putVar(o, static_cast<uint32_t>(g.events.size()));
      for (const media::InputEvent& e : g.events) {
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
  putVar(o, e.frames);
  putSVar(o, e.score);
  putSVar(o, e.lives);
  putFloat(o, e.time);
  putFixed(o, e.hash, 8);
}

// ------------------------------------------------------------------ reading
bool ReplayReader::open(std::string_view bytes, ReplayHeader& h, ReplayError& err) {
  data_ = bytes;
  pos_ = 0;
  frames_ = 0;
  done_ = Next::Frame;
  err = {};
  const size_t n = std::min(bytes.size(), sizeof kMagic);
  if (bytes.empty()) {
    err = {ErrorKind::Truncated, "the file is empty: no game was recorded in it"};
  } else if (std::memcmp(bytes.data(), kMagic, n) != 0) {
    err = {ErrorKind::NotAReplay, "not a Shardfall replay (it does not begin with the replay signature)"};
  } else {
    Cursor c(bytes, n);
    h.formatVersion = static_cast<uint16_t>(c.fixed(2));
    if (n < sizeof kMagic || !c.ok()) {
      err = {ErrorKind::Truncated, "the file ends inside the replay's header"};
    } else if (h.formatVersion < kOldestFormatVersion || h.formatVersion > kFormatVersion) {
      err = {ErrorKind::Version, "this replay is of format version " + std::to_string(h.formatVersion) +
                                     "; this program reads format versions " +
                                     std::to_string(kOldestFormatVersion) + " to " + std::to_string(kFormatVersion) +
                                     " only"};
    } else {
      h.gameVersion = c.str(256);
      h.seed = static_cast<uint32_t>(c.fixed(4));
      h.levelPath = c.str(4096);
      h.levelBytes = c.str();
      readStart(c, h.start, h.formatVersion);
      if (c.truncated()) err = {ErrorKind::Truncated, "the file ends inside the replay's header"};
      else if (!c.ok()) err = {ErrorKind::Malformed, "the replay's header is damaged: " + c.why()};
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
  if (pos_ == data_.size()) return done_ = Next::Unfinished;
  const uint32_t frame = frames_ + 1;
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
        if (i > 0 && g.pump <= lastPump) c.bad("event groups out of order");
        lastPump = g.pump;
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
    if (c.ok() && c.pos() != data_.size()) c.bad("bytes follow the end record");
    if (c.ok()) {
      pos_ = c.pos();
      return done_ = Next::End;
    }
  } else {
    c.bad("unknown record");
  }
  error_.kind = c.truncated() ? ErrorKind::Truncated : ErrorKind::Malformed;
  const std::string where = tag == 'E' ? "the end record" : "the record of frame " + std::to_string(frame);
  error_.message = (c.truncated() ? "truncated: " : "damaged: ") + c.why() + " (in " + where + ", at byte " +
                   std::to_string(pos_) + ")";
  err = error_;
  return done_ = Next::Error;
}

}  // namespace replay
