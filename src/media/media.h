// src/media: the platform. Nothing outside src/media talks to the operating
// system, the window system, the graphics library, the sound device or the
// network: everything goes through the Media object below, in the game's
// own vocabulary (images with handles, blend codes, virtual-key codes, text
// streams with CR LF lines, backslash paths, "incbin::" embedded files).
// Here: this interface, the headless backend (headless.h), decoding,
// drawing record, input, mixer, files, the network seam (network.h,
// scripted_network.h) and the embedded files; the SDL2 + OpenGL backend is
// src/media/sdl, a library of its own. Code in src/media includes only the
// C++ library, the platform's and the decoding libraries' headers, other
// media headers and src/core (the same layer); only src/media/sdl includes
// SDL or OpenGL.
//
// A Media object owns the shared services (decoding, drawing state, input
// state, mixer, clock, random numbers, embedded registry, log) and one
// Backend, which is the only thing that differs between a real window and a
// headless test run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace media {

// ---------------------------------------------------------------- constants
enum Blend { BLEND_MASK = 1, BLEND_SOLID = 2, BLEND_ALPHA = 3, BLEND_LIGHT = 4, BLEND_SHADE = 5 };
enum ImageFlags { IMG_MASKED = 1, IMG_FILTERED = 2 };

// Virtual key codes (Windows numbering).
enum Key {
  KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESCAPE = 27, KEY_SPACE = 32, KEY_PRIOR = 33, KEY_NEXT = 34,
  KEY_LEFT = 37, KEY_UP = 38, KEY_RIGHT = 39, KEY_DOWN = 40,
  KEY_0 = 48, KEY_1 = 49, KEY_A = 65, KEY_C = 67, KEY_D = 68, KEY_E = 69, KEY_L = 76, KEY_M = 77, KEY_P = 80,
  KEY_R = 82,
  KEY_S = 83, KEY_V = 86, KEY_X = 88, KEY_F1 = 112, KEY_LCONTROL = 162, KEY_RCONTROL = 163,
  KEY_LSHIFT = 160, KEY_RSHIFT = 161,
  KEY_Y = 89, KEY_Z = 90
};

// ---------------------------------------------------------------- resources
// A decoded picture: straight (non-premultiplied) RGBA8, row-major, top row
// first. Masked images already have the mask colour turned transparent.
struct TImage {
  int width = 0, height = 0;
  float handleX = 0, handleY = 0;
  int flags = 0;
  std::string path;               // the path it was loaded from (for records)
  std::vector<uint8_t> rgba;      // width * height * 4
  uint64_t uid = 0;               // unique per loaded image, for backend caches
  bool opaqueAt(int px, int py) const;  // alpha test used by collisions
};
using ImagePtr = std::shared_ptr<TImage>;

struct Glyph {
  int advance = 0;                // pixels
  int bearingX = 0, bearingY = 0; // FreeType bitmap_left / bitmap_top
  int width = 0, height = 0;      // coverage bitmap size
  int atlasX = 0, atlasY = 0;     // position in the font's atlas
};

// A font rasterised at one pixel size: 256 glyphs (8-bit characters, Latin-1)
// baked into one 8-bit coverage atlas, so a whole string draws from one
// texture.
struct TFont {
  std::string path;
  int pixelSize = 0;
  int ascender = 0;               // pixels from the top of a line to the baseline
  int lineHeight = 0;
  Glyph glyphs[256];
  int atlasW = 0, atlasH = 0;
  std::vector<uint8_t> atlas;     // atlasW * atlasH coverage
  uint64_t uid = 0;
};
using FontPtr = std::shared_ptr<TFont>;

// Decoded PCM, always converted to signed 16-bit at load time.
struct TSound {
  std::string path;
  int sampleRate = 22050;
  int channels = 1;               // 1 or 2
  std::vector<int16_t> samples;   // interleaved
  size_t frames() const { return channels ? samples.size() / channels : 0; }
};
using SoundPtr = std::shared_ptr<TSound>;

using Channel = int;              // 0 = no channel

// ---------------------------------------------------------------- drawing record
// Every drawing operation of a frame is recorded as one command. The headless
// backend keeps the list for tests; the OpenGL backend renders it in batches.
// A command carries all it draws with (colour, alpha, blend, rotation,
// scale, the image's handle as it was when drawn), so a frame's list can be
// compared, kept or drawn again whatever the game changes afterwards.
enum class DrawOp { Clear, Image, Rect, Line, Text };

struct DrawCmd {
  DrawOp op = DrawOp::Clear;
  std::shared_ptr<const TImage> image;  // Image: its pixels never change once loaded
  float handleX = 0, handleY = 0;       // Image: the handle when it was drawn
  FontPtr font;                   // Text: the font drawn with; with no font selected the built-in
                                  // fixed font (null only when even that is unavailable)
  int frame = 0;
  float x = 0, y = 0;             // position (Image: handle lands here; Rect/Text: top-left; Line: start)
  float w = 0, h = 0;             // Rect size; Line: end point (x2, y2)
  int r = 255, g = 255, b = 255;
  float alpha = 1.0f;
  int blend = BLEND_ALPHA;
  float rotation = 0;
  float scaleX = 1, scaleY = 1;
  std::string text;               // Text
  int fontSize = 0;               // Text: pixel size of the font (0 = fixed font)
  std::string path() const { return image ? image->path : std::string(); }
};

// ---------------------------------------------------------------- streams
// An 8-bit byte stream over a file, an embedded file or a socket.
class TStream {
 public:
  virtual ~TStream() = default;
  virtual int readByte() = 0;                     // -1 at end
  virtual bool eof() = 0;
  virtual bool writeBytes(const std::string& s) = 0;
  virtual void close() = 0;
  virtual bool ok() const { return true; }        // false once a write failed
  // Hands what was written so far to the operating system, so that it
  // survives the program's crash. False when that failed.
  virtual bool flush() { return ok(); }
  // The bytes of a stream being read, in all; -1 when not known. Lets a
  // reader refuse a file too large for it before reading it.
  virtual int64_t size() const { return -1; }
};
using StreamPtr = std::shared_ptr<TStream>;

// ---------------------------------------------------------------- mixer
// Software mixer: every channel has its own playback rate (1 normal, 0 stands
// still, otherwise linearly interpolated resampling). Thread-safe: the real
// backend pulls samples from its audio thread.
class Mixer {
 public:
  explicit Mixer(int outputRate = 44100);
  Channel play(const SoundPtr& s);
  void setRate(Channel c, float rate);
  bool playing(Channel c);
  float rate(Channel c);
  void stop(Channel c);
  int outputRate() const { return outRate_; }
  // Mixes `frames` stereo frames of signed 16-bit output into `out`.
  void mix(int16_t* out, int frames);
  // Lets `frames` frames of time pass for every sound without mixing them
  // (nobody listens): the sounds end as they would have.
  void skip(int frames);
  int activeChannels();
  // The loudness of everything mixed, from 0 (silent) to 1 (as recorded):
  // the player's sound volume, with sound off as 0.
  void setVolume(float v);
  float volume();
 private:
  struct Voice {
    Channel id = 0; SoundPtr sound; double pos = 0; float rate = 1.0f;
    float smoothRate = 1.0f;       // glides toward rate to avoid clicks
    bool started = false;
  };
  std::mutex mu_;
  std::vector<Voice> voices_;
  Channel nextId_ = 1;
  int outRate_;
  float volume_ = 1.0f;
};

// ---------------------------------------------------------------- input
struct InputState {
  uint8_t down[256] = {0};
  int hits[256] = {0};
  uint8_t held[256] = {0};        // physically held: survives flushKeys

  uint8_t mouseDown[4] = {0};
  int mouseHits[4] = {0};
  int mouseX = 0, mouseY = 0;
  int wheel = 0;                  // wheel notches not yet read, positive away from the player
  std::vector<int> chars;         // typed-character queue (at most 256)
  bool suspended = false;
  void clearAll();                // suspend/resume: hit counters and held flags
};

// Events a backend feeds into the input state.
struct InputEvent {
  enum Type { KeyDown, KeyUp, Char, MouseMove, MouseDown, MouseUp, Wheel, Suspend, Resume, CloseRequest } type;
  int code = 0;                   // key code, character code, button, or Wheel: notches (positive away from the player)
  int x = 0, y = 0;               // MouseMove: absolute position in the game's pixels (never the
                                  // window's: a scaled window maps them before they get here)
  bool repeat = false;            // KeyDown: auto-repeat (ignored)
};

// ---------------------------------------------------------------- window
// How the window shows the game's picture: the whole screen, or a window of
// its own size. Either way the picture is scaled to fit (media/viewport.h).
struct WindowMode {
  bool fullscreen = false;
  int width = 800, height = 600;  // the window's size when not full screen
  bool operator==(const WindowMode&) const = default;
};

// ---------------------------------------------------------------- backend
class Media;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool openWindow(int width, int height, int depth, int hertz, const std::string& title) = 0;
  // Makes the open window full screen or a window of the mode's size; the
  // mode last asked for (windowMode) is remembered before the window opens
  // and applied when it does.
  virtual void setWindowMode(const WindowMode& mode) = 0;
  virtual WindowMode windowMode() const = 0;
  // Drains pending window-system events into `out`.
  virtual void pollEvents(std::vector<InputEvent>& out) = 0;
  // Renders and shows the frame's drawing.
  virtual void present(const std::vector<DrawCmd>& frame) = 0;
  virtual uint32_t millisecs() = 0;
  virtual void sleepMs(uint32_t ms) = 0;
  virtual void warpMouse(int x, int y) = 0;
  virtual void hideCursor() = 0;
  // Called once when the Media object is ready, so the backend can start
  // pulling audio from the mixer.
  virtual void startAudio(Mixer& mixer) = 0;
  // Reads back the last presented frame as RGBA8 (tests); empty when the
  // backend has no pixels.
  virtual std::vector<uint8_t> readFrame(int& width, int& height) { width = height = 0; return {}; }
  virtual bool headless() const { return false; }
  // True when presenting waits for the display's vertical sync at the
  // requested refresh rate, so paced presents need no sleeping of their own.
  virtual bool presentWaitsForVsync() const { return false; }
  // The bytes the disk still takes, for a test that fills it: files written
  // take from it, and a write beyond it fails as on a full disk. Null: the
  // real disk's own limits alone.
  virtual int64_t* diskSpace() { return nullptr; }
};

// A backend without window or sound device (headless.h has its test hooks).
// The real window's backend is made by media/sdl/sdl_backend.h, in a
// library of its own that only programs with a window link.
std::unique_ptr<Backend> makeHeadlessBackend();

// ---------------------------------------------------------------- embedded files
struct EmbeddedFile { std::string name; const uint8_t* bytes; size_t size; };
// True when a path names an embedded file: it starts with "incbin::" in any
// letter case ("Incbin::images\mouse.png").
bool hasIncbinPrefix(const std::string& path);

class Network;   // network.h

// ---------------------------------------------------------------- recording
// A file operation on disk, with what the disk answered.
struct FileOp {
  enum Kind : uint8_t { Read = 1, Write, WriteBytes, Close, Rename, Delete, Type, ReadOnly, List, MakeDir };
  Kind kind = Read;
  std::string path;               // Rename: the old name
  std::string data;               // Read: the file's bytes; Rename: the new name;
                                  // List: the folder's names, each ended by a line feed
  int result = 0;                 // Read, Write, WriteBytes, Close, Rename, List, MakeDir:
                                  // 1 done, 0 failed; Delete, Type, ReadOnly: what
                                  // deleteFile, fileType, fileReadOnly return (ReadOnly: 1 or 0)
};

// What a recorded game takes from outside the program: the window's events
// and the files it touches. While a tap is set, every pump of events and
// every file operation on disk goes through it. A recording keeps them; a
// replay hands back what it kept, so the game sees the recorded events and
// files and the disk is left alone.
class Tap {
 public:
  virtual ~Tap() = default;
  // The events one pump took from the window system; a replay replaces them.
  virtual void pumped(std::vector<InputEvent>& events) = 0;
  enum class Files { Pass, Record, Replay };
  virtual Files files() const = 0;
  // Record: `op` holds the disk's answer. Replay: the tap fills in the
  // answer (result, and a read's data) instead of the disk.
  virtual void fileOp(FileOp& op) = 0;
};

// ---------------------------------------------------------------- Media
class Media {
 public:
  explicit Media(std::unique_ptr<Backend> backend);
  ~Media();
  Backend& backend() { return *backend_; }

  // Embedded-file registry.
  void registerResource(const std::string& name, const uint8_t* bytes, size_t size);
  const EmbeddedFile* findResource(const std::string& path) const;  // path with "incbin::" prefix
  const std::vector<EmbeddedFile>& resources() const { return registry_; }
  bool readAllBytes(const std::string& path, std::vector<uint8_t>& out);  // embedded or disk

  // Graphics.
  bool openGraphics(int width, int height, int depth, int hertz, int flags);
  void setWindowTitle(const std::string& t) { title_ = t; }
  // Full screen or a window of a size, the picture scaled to fit. F11 and
  // Alt+Enter switch full screen on and off at any time: pumpEvents takes
  // those keys before anything else sees them (the game, a recording). The
  // same mode asked for again changes nothing, so a window the player has
  // resized by hand keeps its size.
  void setWindowMode(const WindowMode& mode);
  WindowMode windowMode() const { return backend_->windowMode(); }
  const std::string& windowTitle() const { return title_; }
  void clearScreen();
  void flipScreen(int sync);
  void setClearColor(int r, int g, int b);
  void setMaskColor(int r, int g, int b);
  void setAutoMidHandle(bool on) { autoMidHandle_ = on; }
  void setAutoImageFlags(int flags) { autoFlags_ = flags; }
  void setColor(int r, int g, int b) { r_ = r; g_ = g; b_ = b; }
  void getColor(int& r, int& g, int& b) const { r = r_; g = g_; b = b_; }
  void setAlpha(float a) { alpha_ = a; }
  float getAlpha() const { return alpha_; }
  void setBlend(int mode) { blend_ = mode; }
  int getBlend() const { return blend_; }
  void setRotation(float deg) { rotation_ = deg; }
  float getRotation() const { return rotation_; }
  void setScale(float sx, float sy) { scaleX_ = sx; scaleY_ = sy; }
  void getScale(float& sx, float& sy) const { sx = scaleX_; sy = scaleY_; }
  ImagePtr loadImage(const std::string& path, int flags = -1);
  void setImageHandle(const ImagePtr& img, float x, float y);
  void midHandleImage(const ImagePtr& img);
  void drawImage(const ImagePtr& img, float x, float y, int frame = 0);
  void drawRect(float x, float y, float w, float h);
  void drawLine(float x1, float y1, float x2, float y2);
  void drawText(const std::string& text, float x, float y);
  int textWidth(const std::string& text);
  int textHeight();
  FontPtr loadImageFont(const std::string& path, int pixelSize, int style = 0);
  void setImageFont(const FontPtr& f) { font_ = f; }
  FontPtr currentFont() const { return font_; }
  // The built-in fixed font used while no font is selected (8-pixel cells);
  // null while the interface font is not registered.
  FontPtr fixedFont();
  bool imagesCollide(const ImagePtr& a, float x1, float y1, int f1, float rot1, float sx1, float sy1,
                     const ImagePtr& b, float x2, float y2, int f2, float rot2, float sx2, float sy2);

  // A run that shows nothing to anybody (the replay checker) can leave the
  // frame's drawing out: images, rectangles, lines and text then record
  // nothing, and the game's own computations stay as they are.
  void setDrawing(bool on) { keepDrawing_ = on; }
  // Draws recorded drawing commands again, as they were recorded.
  void drawCommands(const std::vector<DrawCmd>& cmds);
  // The current frame's drawing so far, and the last presented frame's.
  const std::vector<DrawCmd>& frameRecord() const { return frame_; }
  const std::vector<DrawCmd>& lastFrame() const { return lastFrame_; }
  uint64_t framesPresented() const { return framesPresented_; }

  // Input. Every query first processes pending window-system events,
  // unless input is taken once per frame: then the queries see what the
  // last appSuspended() or pumpEvents() took, and events that arrive later
  // wait for the next one. The game's frame loop works that way, so no key
  // pressed while a frame runs is taken in the middle of it and then thrown
  // away by that frame's flushKeys(): it is the next frame's, whole.
  void setInputPerFrame(bool on) { inputPerFrame_ = on; }
  int keyHit(int key);
  int keyDown(int key);
  // Whether the key is physically held now. Unlike keyDown this survives
  // flushKeys: for modifiers held across frames (Left Shift in the editor).
  int keyHeld(int key);
  int mouseHit(int button);
  int mouseDown(int button);
  int mouseX();
  int mouseY();
  // Notches the wheel turned since the last call: positive away from the
  // player (scrolling up), negative toward.
  int mouseWheel();
  void moveMouse(int x, int y);
  void hideMouse();
  int getChar();
  void flushKeys();
  int appSuspended();
  void pumpEvents();                              // takes the events that have arrived
  // Feeding input directly (headless tests use this through the backend too).
  void injectEvent(const InputEvent& e);
  // The whole input state, for a recording's start (and its replay).
  const InputState& inputState() const { return input_; }
  InputState& inputState() { return input_; }
  // Recording and replaying a game (null: none).
  void setTap(Tap* t) { tap_ = t; }
  Tap* tap() const { return tap_; }
  int closeRequests() const { return closeRequests_; }

  // Sound.
  SoundPtr loadSound(const std::string& path, int flags = 0);
  Channel playSound(const SoundPtr& s);
  void setChannelRate(Channel c, float rate);
  int channelPlaying(Channel c);
  Mixer& mixer() { return mixer_; }
  // Every sound started and every rate set, for tests.
  struct SoundEvent { enum Kind { Play, Rate } kind; std::string path; Channel channel; float rate; };
  const std::vector<SoundEvent>& soundRecord() const { return soundLog_; }
  void clearSoundRecord() { soundLog_.clear(); }

  // Time and random numbers.
  uint32_t millisecs();
  void delay(uint32_t ms);
  void seedRnd(uint32_t seed) { rng_.seed(seed); }
  // A seed for a new sequence, drawn from the generator.
  uint32_t newSeed() { return static_cast<uint32_t>(rng_()); }
  // The generator's whole state: the seed it last took and how many numbers
  // it has given since. Setting it replays the draws, so it costs a step a
  // draw.
  uint32_t rngSeed() const { return rng_.seed(); }
  uint64_t rngDraws() const { return rng_.draws(); }
  void setRngState(uint32_t seed, uint64_t draws) { rng_.restore(seed, draws); }
  // A seed from the operating system's entropy, different every run: what
  // a run's generator starts from unless the player fixes it.
  static uint32_t freshSeed();
  // Processor time the calling thread has used, in seconds: what a job that
  // must not run for ever (checking a recorded game) counts against.
  static double threadCpuSeconds();
  int randInt(int lo, int hi);
  float randFloat(float lo, float hi);

  // Files and directories (backslashes in paths work). While a tap records
  // or replays a game, reading, writing, renaming, deleting, fileType,
  // listFolder and createDir go through it (media::Tap); the other directory
  // calls never happen in a game.
  StreamPtr readFile(const std::string& path);
  // `ownerOnly`: the file is made, or left, readable and writable by its
  // user alone (mode 0600), from its first byte on: for secrets.
  StreamPtr writeFile(const std::string& path, bool ownerOnly = false);
  std::string currentDir();
  // The folder where programs keep a user's data: $XDG_DATA_HOME when it is
  // an absolute path, else ~/.local/share. Empty when neither can be told
  // (no HOME).
  static std::string userDataHome();
  // The folder where programs keep a user's settings: $XDG_CONFIG_HOME when
  // it is an absolute path, else ~/.config. Empty when neither can be told.
  static std::string userConfigHome();
  bool changeDir(const std::string& path);
  int readDir(const std::string& path);           // handle, 0 on failure
  std::string nextFile(int handle);               // "" when exhausted
  void closeDir(int handle);
  int fileType(const std::string& path);          // 0 none, 1 file, 2 dir
  // True when the file exists and is marked read-only (no write permission
  // for anyone, or none for this process): a save must leave it alone.
  bool fileReadOnly(const std::string& path);
  bool createDir(const std::string& path);
  // The names in a folder (without "." and ".."), in no particular order;
  // false when it cannot be read. The editor lists levels this way in the
  // middle of a game, so a recording keeps what it found.
  bool listFolder(const std::string& path, std::vector<std::string>& names);
  int deleteFile(const std::string& path);        // 1 when gone afterwards
  bool renameFile(const std::string& from, const std::string& to);  // replaces `to`

  // TCP connections: the real network unless a test set another one.
  Network& network() { return *network_; }
  void setNetwork(std::unique_ptr<Network> n);

  // Diagnostics: to standard output, flushed. Tests can capture the lines.
  void logLine(const std::string& text);
  const std::vector<std::string>& logRecord() const { return log_; }
  void setEcho(bool on) { echo_ = on; }

 private:
  void record(DrawCmd c);
  DrawCmd baseCmd(DrawOp op) const;
  void takeWindowKeys(std::vector<InputEvent>& events);

  std::unique_ptr<Backend> backend_;
  std::vector<EmbeddedFile> registry_;
  std::string title_;
  int width_ = 800, height_ = 600, hertz_ = 60;
  bool graphicsOpen_ = false;
  int clearR_ = 0, clearG_ = 0, clearB_ = 0;
  int maskR_ = 0, maskG_ = 0, maskB_ = 0;
  bool autoMidHandle_ = false;
  int autoFlags_ = IMG_FILTERED;
  int r_ = 255, g_ = 255, b_ = 255;
  float alpha_ = 1.0f;
  int blend_ = BLEND_ALPHA;
  float rotation_ = 0, scaleX_ = 1, scaleY_ = 1;
  FontPtr font_;
  FontPtr fixedFont_;
  bool fixedFontTried_ = false;
  std::vector<DrawCmd> frame_, lastFrame_;
  bool keepDrawing_ = true;
  uint64_t framesPresented_ = 0;
  uint64_t nextUid_ = 1;
  // pacing
  bool pacingStarted_ = false;
  uint32_t nextFrameTime_ = 0;
  int pacingAccum_ = 0;

  void pumpForQuery() {
    if (!inputPerFrame_) pumpEvents();
  }
  InputState input_;
  bool inputPerFrame_ = false;
  int closeRequests_ = 0;
  std::vector<InputEvent> pending_;
  bool altHeld_ = false;          // for Alt+Enter, as the window system reports it
  Tap* tap_ = nullptr;
  Tap::Files tapFiles() const { return tap_ ? tap_->files() : Tap::Files::Pass; }

  Mixer mixer_;
  std::vector<SoundEvent> soundLog_;

  // A Mersenne twister that counts its draws: the seed and the count are
  // its state in a few bytes (a saved game's, a hashed one's).
  class CountedRng {
   public:
    using result_type = std::mt19937::result_type;
    static constexpr result_type min() { return std::mt19937::min(); }
    static constexpr result_type max() { return std::mt19937::max(); }
    explicit CountedRng(uint32_t s) { seed(s); }
    void seed(uint32_t s) {
      engine_.seed(s);
      seed_ = s;
      draws_ = 0;
    }
    result_type operator()() {
      ++draws_;
      return engine_();
    }
    void restore(uint32_t s, uint64_t draws) {
      seed(s);
      engine_.discard(draws);
      draws_ = draws;
    }
    uint32_t seed() const { return seed_; }
    uint64_t draws() const { return draws_; }

   private:
    std::mt19937 engine_;
    uint32_t seed_ = 0;
    uint64_t draws_ = 0;
  };
  CountedRng rng_{0x5eed};
  std::vector<std::string> log_;
  bool echo_ = true;

  class TappedStream;
  int tappedOp(FileOp::Kind kind, const std::string& path, const std::string& data,
               const std::function<int()>& onDisk);

  struct DirState;
  std::vector<std::unique_ptr<DirState>> dirs_;
  std::unique_ptr<Network> network_;
};

// ---------------------------------------------------------------- text lines
// Reading a line: bytes up to LF, NUL or the end; CR dropped wherever it
// occurs. Writing a line: the bytes, then CR LF.
std::string readLine(const StreamPtr& s);
bool writeLine(const StreamPtr& s, const std::string& text);
bool eof(const StreamPtr& s);
void closeStream(const StreamPtr& s);
// While one lives, files go straight to the disk, past any tap: for the
// player's own files (settings, logins, runs waiting to be sent), which a
// recorded game neither keeps nor replays.
class TapPause {
 public:
  explicit TapPause(Media& m) : m_(m), tap_(m.tap()) { m.setTap(nullptr); }
  ~TapPause() { m_.setTap(tap_); }
  TapPause(const TapPause&) = delete;
  TapPause& operator=(const TapPause&) = delete;

 private:
  Media& m_;
  Tap* tap_;
};
// Writes `bytes` beside `path` (path + ".tmp") and renames the new file over
// the old, so a failed save never leaves a half-written or empty file; the
// temporary file is removed when anything fails. `ownerOnly` as writeFile.
bool replaceFile(Media& m, const std::string& path, const std::string& bytes, bool ownerOnly = false);
// A read-only stream over bytes held in memory (a file's text in a test or
// a fuzzer).
StreamPtr bytesStream(std::string bytes);

// ---------------------------------------------------------------- strings & numbers
// Positions are 1-based.
std::string left(const std::string& s, int n);
std::string right(const std::string& s, int n);
std::string mid(const std::string& s, int pos, int count = -1);
int instr(const std::string& s, const std::string& sub, int start = 1);
std::string replace(const std::string& s, const std::string& find, const std::string& with);
std::string lower(const std::string& s);
std::string upper(const std::string& s);
std::string chr(int code);
std::string trim(const std::string& s);
// Leading blanks, optional sign, decimal digits ("$" hex, "%" binary); the
// rest is ignored; no digits gives 0.
int toInt(const std::string& s);
// Decimal notation; nothing readable gives 0 (and *isNumber false).
double toDouble(const std::string& s, bool* isNumber = nullptr);
// Where the number that toInt / toDouble reads from s ends: the index just
// past its last character (past the leading blanks and sign when there are
// no digits). Text from there on is what those readers ignore.
size_t intEnd(const std::string& s);
size_t doubleEnd(const std::string& s);
std::string fmtFloat(double v);               // "%#.9g"
std::string str(int v);
float sinDeg(float deg);
float cosDeg(float deg);
std::string dottedIP(uint32_t ip);

// While it lives, file operations go straight to the disk, past any tap:
// for files that are the player's (a profile's progress), not the game's,
// which a recording must neither keep nor a replay answer.
class UntappedFiles {
 public:
  explicit UntappedFiles(Media& m) : m_(m), tap_(m.tap()) { m.setTap(nullptr); }
  ~UntappedFiles() { m_.setTap(tap_); }
  UntappedFiles(const UntappedFiles&) = delete;
  UntappedFiles& operator=(const UntappedFiles&) = delete;

 private:
  Media& m_;
  Tap* tap_;
};

}  // namespace media
