#include "app/game_state.h"

#define XXH_STATIC_LINKING_ONLY   // the hash state on the stack
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "app/game_flow.h"
#include "core/game.h"
#include "core/replay_file.h"
#include "core/score_record.h"
#include "editor/controls.h"
#include "game/gameplay.h"
#include "level/editor_state.h"
#include "ui/pointer.h"
#include "ui/widgets.h"

namespace {

// Presses not yet read, wheel notches, lives: the game holds them far below
// an int's end (the wheel at a million), so counting on cannot overflow.
constexpr int kMaxCount = 1000000;
// Places on the screen (pointer, window, countdown, balls, bricks, what the
// pointer carries): the game keeps them on or near its 800 x 600 screen;
// far beyond that, a number would only be there to overflow the game's
// arithmetic.
constexpr float kMaxPlace = 100000.0f;
// Any finite amount a game can reach (speeds, ages, times).
constexpr float kMaxAmount = 1e9f;
// The editor's controls: more swatches or sliders than its panel could show
// are never written.
constexpr uint32_t kMaxSwatches = 256, kMaxKnobs = 64;
// The random generator is rebuilt by drawing again as many numbers as it
// gave since its seed (a game's seed: a game draws some tens a broken
// brick). Far more than days of play draw, and a fraction of a second to
// draw again; a larger count would only hold up whoever reads the state.
constexpr uint64_t kMaxDraws = uint64_t{1} << 27;

// ------------------------------------------------------------------ archives
// Both archives take the same calls; the writer ignores the limits, which
// say what the reader accepts. Every value is one or more four-byte words,
// little-endian, as the machine holds them: the hash reads the state every
// frame, and words are what it reads fastest. A text is its length and its
// bytes, padded with zeros to a whole word.
static_assert(std::endian::native == std::endian::little, "the state's words are the little-endian machine's");

// Writes the state's words a block at a time, to a string or, when
// hashing, to the hash without keeping them.
class StateWriter {
 public:
  static constexpr bool kReading = false;
  explicit StateWriter(std::string* out, XXH3_state_t* hash = nullptr) : out_(out), hash_(hash) {}
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  [[gnu::always_inline]] void u32(uint32_t& v) { word(v); }
  [[gnu::always_inline]] void u64(uint64_t& v, uint64_t, const char*) {
    word(static_cast<uint32_t>(v));
    word(static_cast<uint32_t>(v >> 32));
  }
  [[gnu::always_inline]] void num(int& v, int, int, const char*) { word(static_cast<uint32_t>(v)); }
  [[gnu::always_inline]] void flag(int& v, const char*) { word(static_cast<uint32_t>(v)); }
  [[gnu::always_inline]] void flag(bool& v, const char*) { word(v ? 1 : 0); }
  [[gnu::always_inline]] void flag(uint8_t& v, const char*) { word(v); }
  [[gnu::always_inline]] void real(float& v, float, float, const char*) { word(std::bit_cast<uint32_t>(v)); }
  void text(std::string& v, uint32_t) {
    word(static_cast<uint32_t>(v.size()));
    flush();
    sink(v.data(), v.size());
    const char zeros[4] = {};
    sink(zeros, (4 - v.size() % 4) % 4);
  }
  uint32_t count(size_t n, uint32_t, const char*) {
    word(static_cast<uint32_t>(n));
    return static_cast<uint32_t>(n);
  }
  bool ok() const { return true; }
  void bad(const std::string&) {}
  void flush() {
    sink(reinterpret_cast<const char*>(words_), n_ * sizeof words_[0]);
    n_ = 0;
  }

 private:
  [[gnu::always_inline]] void word(uint32_t w) {
    if (n_ == kWords) flush();
    words_[n_++] = w;
  }
  void sink(const char* p, size_t n) {
    if (hash_) XXH3_64bits_update(hash_, p, n);
    else out_->append(p, n);
  }
  static constexpr size_t kWords = 1024;
  std::string* out_;
  XXH3_state_t* hash_;
  uint32_t words_[kWords];
  size_t n_ = 0;
};

// Reads the words back; the first value no game can have stops it.
class StateReader {
 public:
  static constexpr bool kReading = true;
  explicit StateReader(std::string_view bytes) : c_(bytes, 0) {}

  void u32(uint32_t& v) { v = word(); }
  void u64(uint64_t& v, uint64_t hi, const char* what) {
    v = c_.fixed(8);
    if (c_.ok() && v > hi) c_.bad(std::string(what) + " out of range");
  }
  void num(int& v, int lo, int hi, const char* what) {
    v = static_cast<int32_t>(word());
    if (c_.ok() && (v < lo || v > hi)) c_.bad(std::string(what) + " out of range");
    if (!c_.ok()) v = 0;
  }
  void flag(int& v, const char* what) { v = static_cast<int>(yesNo(what)); }
  void flag(bool& v, const char* what) { v = yesNo(what) != 0; }
  void flag(uint8_t& v, const char* what) { v = static_cast<uint8_t>(yesNo(what)); }
  void real(float& v, float lo, float hi, const char* what) { v = c_.f32In(lo, hi, what); }
  void text(std::string& v, uint32_t limit) {
    const uint32_t n = word();
    v = c_.bytes(n, limit);
    c_.bytes((4 - n % 4) % 4);
  }
  // A list's length: never more items than words left (each item takes one
  // at least) nor than `limit`.
  uint32_t count(size_t, uint32_t limit, const char* what) {
    const uint32_t n = word();
    if (c_.ok() && n > c_.left() / 4) c_.bad(std::string("a list of ") + what + " longer than the state");
    if (c_.ok() && n > limit) c_.bad(std::string("more ") + what + " than a game has");
    return c_.ok() ? n : 0;
  }
  bool ok() const { return c_.ok(); }
  void bad(const std::string& why) { c_.bad(why); }
  const replay::Cursor& cursor() const { return c_; }

 private:
  uint32_t word() { return static_cast<uint32_t>(c_.fixed(4)); }
  // A yes or no, written as 0 or 1.
  uint32_t yesNo(const char* what) {
    const uint32_t w = word();
    if (c_.ok() && w > 1) c_.bad(std::string(what) + " out of range");
    return c_.ok() ? w : 0;
  }
  replay::Cursor c_;
};

// ------------------------------------------------------------------ the walk
// A capsule inside a brick is written as its place in the capsule list;
// one outside it (in a brick of the clipboard or carried) in full.
constexpr int kNoCapsule = -1, kLooseCapsule = -2;

struct Capsules {
  std::vector<std::shared_ptr<TPowerUp>> read;            // reading: the list as read
  std::vector<std::pair<const TPowerUp*, int>> written;   // writing: sorted by address
  int indexOf(const TPowerUp* p) const {
    auto it = std::lower_bound(written.begin(), written.end(), std::make_pair(p, INT_MIN));
    return it != written.end() && it->first == p ? it->second : kLooseCapsule;
  }
};

template <class Ar>
void visitCapsule(Ar& ar, Game& g, TPowerUp& c) {
  ar.num(c.kindId, INT_MIN, INT_MAX, "a capsule's kind");   // any: a level may name kinds the game has not
  ar.real(c.x, -kMaxPlace, kMaxPlace, "a capsule's place");
  ar.real(c.y, -kMaxPlace, kMaxPlace, "a capsule's place");
  ar.real(c.fallSpeed, -kMaxAmount, kMaxAmount, "a capsule's speed");
  ar.flag(c.falling, "a capsule's state");
  ar.flag(c.highlighted, "a capsule's state");
  if constexpr (Ar::kReading) c.kind = findPowerUpKind(g, c.kindId);
}

// A capsule kept outside the capsule list.
std::shared_ptr<TPowerUp> looseCapsule(Game& g) {
  auto c = TPowerUp::create(g, 0, 0, 0, 0);
  g.poweruplist.remove(c.get());
  return c;
}

template <class Ar>
void visitBrick(Ar& ar, Game& g, TBrick& b, Capsules& caps) {
  int shape = b.shapeId;
  ar.num(shape, 1, INT_MAX, "a brick's shape");
  if (Ar::kReading && ar.ok()) b.setShape(g, shape);
  ar.num(b.id, INT_MIN, INT_MAX, "a brick's number");
  ar.real(b.x, -kMaxPlace, kMaxPlace, "a brick's place");
  ar.real(b.y, -kMaxPlace, kMaxPlace, "a brick's place");
  ar.num(b.hits, INT_MIN, INT_MAX, "a brick's hits");
  ar.num(b.red, INT_MIN, INT_MAX, "a brick's colour");
  ar.num(b.green, INT_MIN, INT_MAX, "a brick's colour");
  ar.num(b.blue, INT_MIN, INT_MAX, "a brick's colour");
  ar.real(b.alpha, -kMaxAmount, kMaxAmount, "a brick's opacity");
  ar.num(b.powerUpKind, INT_MIN, INT_MAX, "a brick's capsule");
  ar.flag(b.selected, "a brick's selection");
  ar.num(b.editorMark, INT_MIN, INT_MAX, "a brick's mark");
  ar.num(b.scoreValue, INT_MIN, INT_MAX, "a brick's value");
  int capsule = b.powerUp ? caps.indexOf(b.powerUp.get()) : kNoCapsule;
  ar.num(capsule, kLooseCapsule, static_cast<int>(std::min<size_t>(caps.read.size() + caps.written.size(), INT_MAX)) - 1,
         "a brick's capsule");
  if constexpr (Ar::kReading) {
    b.powerUp.reset();
    if (capsule >= 0 && ar.ok()) b.powerUp = caps.read[static_cast<size_t>(capsule)];
    else if (capsule == kLooseCapsule) b.powerUp = looseCapsule(g);
  }
  if (capsule == kLooseCapsule && b.powerUp) visitCapsule(ar, g, *b.powerUp);
}

// A list of the game's objects, in its order. Reading empties it and fills
// it again with what `make` makes (and puts in the list).
template <class Ar, class T, class Make, class Visit>
void visitList(Ar& ar, TList<T>& list, const char* what, Make make, Visit visit) {
  const uint32_t n = ar.count(list.count(), UINT32_MAX, what);
  if constexpr (Ar::kReading) {
    list.clear();
    for (uint32_t i = 0; i < n && ar.ok(); ++i) visit(*make());
  } else {
    for (const auto& item : list) visit(*item);
  }
}

// A list of plain values, in its order. Reading empties it and fills it
// again.
template <class Ar, class T, class Visit>
void visitValues(Ar& ar, std::vector<T>& list, const char* what, Visit visit) {
  const uint32_t n = ar.count(list.size(), UINT32_MAX, what);
  if constexpr (Ar::kReading) {
    list.clear();
    for (uint32_t i = 0; i < n && ar.ok(); ++i) visit(list.emplace_back());
  } else {
    for (T& item : list) visit(item);
  }
}

// A brick that lives outside the level (the clipboard's, the carried one).
std::shared_ptr<TBrick> looseBrick(Game& g) {
  auto b = TBrick::create(g, BrickDef());
  g.bricks.remove(b.get());
  return b;
}

// A new plain object at the end of `list`.
template <class T>
std::shared_ptr<T> appended(TList<T>& list) {
  auto item = std::make_shared<T>();
  list.append(item);
  return item;
}

// A brick list: the level's, the selection, the clipboard.
template <class Ar>
void visitBricks(Ar& ar, Game& g, TList<TBrick>& list, Capsules& caps, const char* what) {
  visitList(
      ar, list, what,
      [&] {
        auto b = looseBrick(g);
        list.append(b);
        return b;
      },
      [&](TBrick& b) { visitBrick(ar, g, b, caps); });
}

// The carried brick or capsule: none, or one.
template <class Ar, class T, class Make>
void visitOptional(Ar& ar, std::shared_ptr<T>& p, const char* what, Make make, auto visit) {
  bool has = p != nullptr;
  ar.flag(has, what);
  if constexpr (Ar::kReading) p = has && ar.ok() ? make() : nullptr;
  if (p) visit(*p);
}

template <class Ar>
void visitInput(Ar& ar, media::InputState& in) {
  ar.num(in.mouseX, -kMaxCount, kMaxCount, "the mouse's place");
  ar.num(in.mouseY, -kMaxCount, kMaxCount, "the mouse's place");
  for (int i = 1; i <= 3; ++i) {
    ar.flag(in.mouseDown[i], "a mouse button's state");
    ar.num(in.mouseHits[i], 0, kMaxCount, "a mouse button's presses");
  }
  // The keys with any state (down since the last flush, presses not yet
  // read, physically held: a modifier held across the start still counts),
  // in key order.
  uint8_t codes[256];
  size_t keys = 0;
  if constexpr (!Ar::kReading) {
    // Sixteen keys at a time: most of the keyboard is at rest every frame.
    for (int from = 0; from < 256; from += 16) {
      uint64_t down[2], held[2];
      std::memcpy(down, in.down + from, 16);
      std::memcpy(held, in.held + from, 16);
      int hits = 0;
      for (int k = from; k < from + 16; ++k) hits |= in.hits[k];
      if ((down[0] | down[1] | held[0] | held[1]) == 0 && hits == 0) continue;
      for (int k = from; k < from + 16; ++k)
        if (in.down[k] | in.held[k] | (in.hits[k] > 0)) codes[keys++] = static_cast<uint8_t>(k);
    }
  }
  const uint32_t n = ar.count(keys, 256, "keys");
  if constexpr (Ar::kReading) {
    // The window is there when a game starts: a recording's frames bring
    // in whatever went away after.
    in.clearAll();
    in.suspended = false;
    int last = -1;
    for (uint32_t i = 0; i < n && ar.ok(); ++i) {
      int code = 0;
      ar.num(code, last + 1, 255, "a key's code");
      if (!ar.ok()) break;
      last = code;
      ar.flag(in.down[code], "a key's state");
      ar.flag(in.held[code], "a key's state");
      ar.num(in.hits[code], 0, kMaxCount, "a key's presses");
    }
  } else {
    for (size_t i = 0; i < keys; ++i) {
      const int k = codes[i];
      int code = k;
      ar.num(code, 0, 255, "a key's code");
      ar.flag(in.down[k], "a key's state");
      ar.flag(in.held[k], "a key's state");
      ar.num(in.hits[k], 0, kMaxCount, "a key's presses");
    }
  }
  const uint32_t chars = ar.count(in.chars.size(), 256, "typed characters");
  if constexpr (Ar::kReading) in.chars.assign(chars, 0);
  for (uint32_t i = 0; i < chars && ar.ok(); ++i) ar.num(in.chars[i], 1, 255, "a typed character");
  ar.num(in.wheel, -kMaxCount, kMaxCount, "the wheel's notches");
}

template <class Ar>
void visitEditor(Ar& ar, Game& g, Capsules& caps) {
  EditorState& e = *g.editor;
  visitBricks(ar, g, e.selectionlist, caps, "selected bricks");
  visitBricks(ar, g, e.clipboardlist, caps, "bricks in the clipboard");
  visitOptional(
      ar, e.heldBrick, "the carried brick", [&] { return looseBrick(g); },
      [&](TBrick& b) { visitBrick(ar, g, b, caps); });
  visitOptional(
      ar, e.heldPowerUp, "the carried capsule", [&] { return looseCapsule(g); },
      [&](TPowerUp& c) { visitCapsule(ar, g, c); });
  ar.flag(e.selecting, "the editor's state");
  ar.flag(e.banding, "the editor's state");
  ar.flag(e.snapping, "the editor's state");
  ar.flag(e.placing, "the editor's state");
  ar.num(e.erasing, 0, 2, "the editor's state");
  ar.flag(e.carrying, "the editor's state");
  ar.flag(e.carryMoved, "the editor's state");
  ar.flag(e.toldOutOfPlay, "the editor's state");
  ar.num(e.outOfPlaySeen, -1, INT_MAX, "the editor's state");
  ar.real(e.dragStartX, -kMaxPlace, kMaxPlace, "the rectangle's corner");
  ar.real(e.dragStartY, -kMaxPlace, kMaxPlace, "the rectangle's corner");
  // Made into whole numbers where a brick is laid: a colour from 0 to 255.
  ar.real(e.brushRed, 0, 255, "the brush's colour");
  ar.real(e.brushGreen, 0, 255, "the brush's colour");
  ar.real(e.brushBlue, 0, 255, "the brush's colour");
  ar.real(e.brushAlpha, 0, 1, "the brush's opacity");
  ar.u64(e.revision, UINT64_MAX, "the editor's count of changes");
  ar.text(e.file, 4096);

  // The editor's controls, made on its first frame and kept: the swatches
  // (a right click stores the brush in one) and the sliders' knobs.
  bool made = g.editorControls != nullptr;
  ar.flag(made, "the editor's controls");
  if constexpr (Ar::kReading) {
    g.editorControls.reset();
    if (made && ar.ok()) editorControls(g);
  }
  if (!made || !g.editorControls) return;
  TEditorControls& c = *g.editorControls;
  ar.flag(c.mouseBlocked, "the editor's controls");
  const uint32_t swatches = ar.count(c.colorSwatches.size(), kMaxSwatches, "swatches");
  if (Ar::kReading && swatches > 0 && ar.ok()) buildSwatches(g);
  for (uint32_t i = 0; i < swatches && ar.ok(); ++i) {
    TColorSwatch spare;
    TColorSwatch& w = i < c.colorSwatches.size() ? c.colorSwatches[i] : spare;
    ar.num(w.red, 0, 255, "a swatch's colour");
    ar.num(w.green, 0, 255, "a swatch's colour");
    ar.num(w.blue, 0, 255, "a swatch's colour");
    ar.real(w.alpha, 0, 1, "a swatch's opacity");
  }
  const uint32_t knobs = ar.count(c.colorSliders.size(), kMaxKnobs, "sliders");
  if (Ar::kReading && knobs > 0 && ar.ok()) buildSliders(g);
  for (uint32_t i = 0; i < knobs && ar.ok(); ++i) {
    TSliderKnob spare;
    TSliderKnob& k = i < c.colorSliders.size() ? c.colorSliders[i].knob : spare;
    ar.real(k.value, 0, 255, "a slider's value");
    ar.real(k.opacity, 0, 1, "a slider's opacity");
    ar.real(k.offset, -1000, 1000, "a slider's knob");
    ar.flag(k.dragging, "a slider's knob");
  }
}

// Everything a game in progress is, in one order for writing and reading.
// What makes new objects comes before what they count up (the next brick
// number, the random generator), so reading ends with the counts written.
template <class Ar>
void visitState(Ar& ar, Game& g) {
  constexpr float X = kMaxPlace;
  ar.text(g.stateManager->state, 64);
  TScoreRecord& r = *g.playerRecord;
  ar.num(r.lives, -kMaxCount, kMaxCount, "the lives");
  ar.num(r.score, INT_MIN, INT_MAX, "the score");
  ar.real(r.time, -kMaxAmount, kMaxAmount, "the play time");
  ar.flag(r.shortcutUsed, "the record's marks");
  ar.flag(r.editorUsed, "the record's marks");
  ar.num(g.startLives, 1, kMaxCount, "the lives the game starts with");
  // Slow motion holds the time scale between a tenth and one.
  ar.real(g.timeScale, 0, 1, "the time scale");
  ar.real(g.gravity, -1, 1, "the gravity");
  ar.flag(g.slowMotionOnRightButton, "the slow-motion setting");
  ar.flag(g.racing, "the race");
  ar.text(g.slowMotion->mode, 16);
  if (Ar::kReading && g.slowMotion->mode != "none" && g.slowMotion->mode != "up" && g.slowMotion->mode != "down")
    ar.bad("unknown slow-motion mode \"" + g.slowMotion->mode + "\"");
  float pitch = g.sounds ? g.sounds->pitch : 1.0f;
  ar.real(pitch, 0, 4, "the sound's pitch");
  if (Ar::kReading && g.sounds) g.sounds->pitch = pitch;
  ar.text(g.pausedFrom, 64);
  ar.flag(g.pausedByEscape, "the pause");
  ar.num(g.pointerFrozenBefore, -kMaxCount, kMaxCount, "the pause");

  TCountdown& cd = *g.countdown;
  ar.num(cd.marks, 0, 4, "the countdown's marks");
  ar.real(cd.elapsed, -kMaxAmount, kMaxAmount, "the countdown's time");
  ar.real(cd.alpha, -kMaxAmount, kMaxAmount, "the countdown's opacity");
  ar.real(cd.x, -X, X, "the countdown's place");
  ar.real(cd.y, -X, X, "the countdown's place");
  ar.text(cd.text, 16);

  TPointer& p = *g.pointer;
  ar.real(p.x, -X, X, "the pointer's place");
  ar.real(p.y, -X, X, "the pointer's place");
  ar.real(p.prevX, -X, X, "the pointer's place");
  ar.real(p.prevY, -X, X, "the pointer's place");
  ar.real(p.sensitivity, 0, 100, "the pointer's sensitivity");
  ar.flag(p.leftClicked, "a click");
  ar.flag(p.rightClicked, "a click");
  ar.num(p.wheel, -kMaxCount, kMaxCount, "the wheel's notches");
  ar.num(p.frozen, -kMaxCount, kMaxCount, "the pointer's hold");
  ar.num(p.hidden, -kMaxCount, kMaxCount, "the pointer's visibility");
  visitInput(ar, g.media.inputState());

  TNotificationWindow& w = *g.notificationWindow;
  int visible = w.visible;
  float wx = w.x, wy = w.y;
  ar.flag(visible, "the notification's visibility");
  ar.real(wx, -X, X, "the notification's place");
  ar.real(wy, -X, X, "the notification's place");
  ar.text(w.title, 4096);
  ar.text(w.text, 4096);
  if constexpr (Ar::kReading) {
    if (visible && ar.ok()) w.show(w.title, w.text, static_cast<int>(wx), static_cast<int>(wy));
    w.x = wx, w.y = wy, w.visible = visible;
  }

  bool paddle = g.paddle != nullptr;
  ar.flag(paddle, "the paddle");
  if constexpr (Ar::kReading) {
    g.paddles.clear();
    g.paddle = paddle && ar.ok() ? std::make_shared<TPaddle>(g) : nullptr;
    if (g.paddle) g.paddles.append(g.paddle);
  }
  if (TPaddle* pd = g.paddle.get()) {
    ar.real(pd->x, -X, X, "the paddle's place");
    ar.real(pd->y, -X, X, "the paddle's place");
    ar.real(pd->prevX, -X, X, "the paddle's place");
    ar.real(pd->prevY, -X, X, "the paddle's place");
    ar.real(pd->width, -X, X, "the paddle's size");
    ar.real(pd->middleWidth, -X, X, "the paddle's size");
    ar.real(pd->halfHeight, -X, X, "the paddle's size");
    ar.real(pd->catchHalfWidth, -X, X, "the paddle's size");
    ar.real(pd->leftCapWidth, -X, X, "the paddle's size");
    ar.real(pd->rightCapWidth, -X, X, "the paddle's size");
    ar.real(pd->leftOffset, -X, X, "the paddle's size");
    ar.real(pd->rightOffset, -X, X, "the paddle's size");
    ar.real(pd->xtravel, -X, X, "the paddle's travel");
    ar.real(pd->ytravel, -X, X, "the paddle's travel");
    ar.real(pd->maxTravelX, -X, X, "the paddle's travel");
    ar.real(pd->maxTravelY, -X, X, "the paddle's travel");
    ar.num(pd->magnet, -kMaxCount, kMaxCount, "the paddle's magnet");
  }

  // The capsules first: the bricks name the ones inside them by place.
  Capsules caps;
  visitList(
      ar, g.poweruplist, "capsules",
      [&] {
        caps.read.push_back(TPowerUp::create(g, 0, 0, 0, 0));
        return caps.read.back();
      },
      [&](TPowerUp& c) {
        if constexpr (!Ar::kReading) caps.written.emplace_back(&c, static_cast<int>(caps.written.size()));
        visitCapsule(ar, g, c);
      });
  if constexpr (!Ar::kReading) std::sort(caps.written.begin(), caps.written.end());

  visitList(
      ar, g.balls, "balls", [&] { return TBall::create(g, 10, 0, 0); },
      [&](TBall& b) {
        ar.real(b.x, -X, X, "a ball's place");
        ar.real(b.y, -X, X, "a ball's place");
        ar.real(b.xvel, -kMaxAmount, kMaxAmount, "a ball's speed");
        ar.real(b.yvel, -kMaxAmount, kMaxAmount, "a ball's speed");
        ar.real(b.ballspeed, -kMaxAmount, kMaxAmount, "a ball's speed");
        ar.real(b.radius, -X, X, "a ball's size");
        ar.real(b.drawScale, -kMaxAmount, kMaxAmount, "a ball's size");
        ar.real(b.bounceLoss, -kMaxAmount, kMaxAmount, "a ball's bounce");
        ar.num(b.red, INT_MIN, INT_MAX, "a ball's colour");
        ar.num(b.green, INT_MIN, INT_MAX, "a ball's colour");
        ar.num(b.blue, INT_MIN, INT_MAX, "a ball's colour");
      });

  visitBricks(ar, g, g.bricks, caps, "bricks");
  visitEditor(ar, g, caps);

  // What play leaves behind: debris and score pop-ups.
  visitValues(
      ar, g.debrisList, "debris",
      [&](TDebris& d) {
        ar.real(d.x, -kMaxAmount, kMaxAmount, "a piece of debris");
        ar.real(d.y, -kMaxAmount, kMaxAmount, "a piece of debris");
        ar.num(d.red, INT_MIN, INT_MAX, "a piece of debris");
        ar.num(d.green, INT_MIN, INT_MAX, "a piece of debris");
        ar.num(d.blue, INT_MIN, INT_MAX, "a piece of debris");
        ar.real(d.alpha, -kMaxAmount, kMaxAmount, "a piece of debris");
        ar.num(d.direction, INT_MIN, INT_MAX, "a piece of debris");
        ar.real(d.speed, -kMaxAmount, kMaxAmount, "a piece of debris");
        ar.num(d.age, INT_MIN, INT_MAX, "a piece of debris");
        ar.num(d.piece, 0, 17, "a piece of debris");
        ar.num(d.spin, INT_MIN, INT_MAX, "a piece of debris");
        ar.real(d.scale, -kMaxAmount, kMaxAmount, "a piece of debris");
      });
  visitValues(
      ar, g.scorePopups, "score pop-ups",
      [&](TScorePopup& p) {
        ar.real(p.x, -kMaxAmount, kMaxAmount, "a score pop-up");
        ar.real(p.y, -kMaxAmount, kMaxAmount, "a score pop-up");
        ar.num(p.value, INT_MIN, INT_MAX, "a score pop-up");
        ar.real(p.alpha, -kMaxAmount, kMaxAmount, "a score pop-up");
        ar.real(p.age, -kMaxAmount, kMaxAmount, "a score pop-up");
        ar.num(p.lifetime, INT_MIN, INT_MAX, "a score pop-up");
        ar.real(p.riseSpeed, -kMaxAmount, kMaxAmount, "a score pop-up");
      });

  // Every brick made counts it up by one; the game stops counting at the
  // end of an int.
  ar.num(g.nextBrickId, 0, INT_MAX, "the next brick number");
  uint32_t clock = static_cast<uint32_t>(g.lastTickMillis);
  ar.u32(clock);
  uint32_t seed = g.media.rngSeed();
  uint64_t draws = g.media.rngDraws();
  ar.u32(seed);
  ar.u64(draws, kMaxDraws, "the random numbers drawn");
  if constexpr (Ar::kReading) {
    if (!ar.ok()) return;
    g.lastTickMillis = static_cast<int>(clock);
    g.media.setRngState(seed, draws);
  }
}

}  // namespace

std::string saveGameState(const Game& g) {
  std::string out;
  StateWriter ar(&out);
  // Writing reads the game only; the walk takes it as readers need it.
  visitState(ar, const_cast<Game&>(g));
  ar.flush();
  return out;
}

bool loadGameState(Game& g, std::string_view bytes, std::string& error) {
  StateReader ar(bytes);
  visitState(ar, g);
  const replay::Cursor& c = ar.cursor();
  if (c.ok() && c.left() > 0) ar.bad("bytes follow the game's state");
  if (ar.ok()) return true;
  error = c.truncated() ? "the game's state stops early" : c.why();
  return false;
}

uint64_t gameStateHash(const Game& g) {
  XXH3_state_t hash;
  XXH3_64bits_reset(&hash);
  StateWriter ar(nullptr, &hash);
  visitState(ar, const_cast<Game&>(g));
  ar.flush();
  return XXH3_64bits_digest(&hash);
}
