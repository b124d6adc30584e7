// The Media object's core: embedded-file registry, drawing state and the
// per-frame draw record, frame pacing, time, random numbers, sound wrappers
// and the diagnostic log.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>

#include "media/media.h"

namespace media {

namespace {
// Upper bound for one frame's draw record: a loop that draws without ever
// presenting must not eat all memory.
constexpr size_t kMaxFrameCommands = 200000;
// The log keeps this many recent lines for tests (trimmed in halves).
constexpr size_t kMaxLogLines = 2048;

}  // namespace

// ---------------------------------------------------------------- registry
bool hasIncbinPrefix(const std::string& path) {
  // The first eight characters are compared with ASCII capitals folded to lowercase, so "INCBIN::"
  // matches. Other bytes must match exactly.
  static constexpr char kPrefix[] = "incbin::";
  const size_t n = sizeof(kPrefix) - 1;
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = path[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

void Media::registerResource(const std::string& name, const uint8_t* bytes, size_t size) {
  for (EmbeddedFile& e : registry_) {
    // Only the pointer and size are stored, never a copy, so the caller's bytes must outlive their
    // registration.
    if (e.name == name) {  // registering a name again replaces its bytes
      e.bytes = bytes;
      e.size = size;
      return;
    }
  }
  registry_.push_back(EmbeddedFile{name, bytes, size});
}

const EmbeddedFile* Media::findResource(const std::string& path) const {
  if (!hasIncbinPrefix(path)) return nullptr;
  // Only the prefix ignores letter case; the name after it must equal a registered name exactly.
  const std::string rest = path.substr(8);
  for (const EmbeddedFile& e : registry_)
    if (e.name == rest) return &e;
  return nullptr;
}

bool Media::readAllBytes(const std::string& path, std::vector<uint8_t>& out) {
  // Cleared first, so every failing return leaves out empty.
  out.clear();
  if (hasIncbinPrefix(path)) {
    const EmbeddedFile* e = findResource(path);
    if (!e) return false;
    out.assign(e->bytes, e->bytes + e->size);
    return true;
  }
  StreamPtr s = readFile(path);
  if (!s) return false;
  // readByte gives -1 at the end, which stops the loop.
  for (int c = s->readByte(); c >= 0; c = s->readByte()) out.push_back(static_cast<uint8_t>(c));
  s->close();
  return true;
}

// ---------------------------------------------------------------- graphics
bool Media::openGraphics(int width, int height, int depth, int hertz, int /*flags*/) {
  // Any positive depth is requested as 32; zero or negative reaches the backend unchanged.
  if (depth > 0) depth = 32;
  width_ = width;
  height_ = height;
  // A rate of zero or less becomes 60, the divisor flipScreen's pacing uses.
  hertz_ = hertz > 0 ? hertz : 60;
  graphicsOpen_ = backend_->openWindow(width, height, depth, hertz_, title_);
  // Opening a window restarts pacing, so the next paced flip sets its deadline from that moment.
  pacingStarted_ = false;
  return graphicsOpen_;
}

void Media::setClearColor(int r, int g, int b) {
  clearR_ = std::clamp(r, 0, 255);
  clearG_ = std::clamp(g, 0, 255);
  clearB_ = std::clamp(b, 0, 255);
}

void Media::setMaskColor(int r, int g, int b) {
  maskR_ = std::clamp(r, 0, 255);
  maskG_ = std::clamp(g, 0, 255);
  maskB_ = std::clamp(b, 0, 255);
}

DrawCmd Media::baseCmd(DrawOp op) const {
  DrawCmd c;
  c.op = op;
  c.r = r_;
  c.g = g_;
  c.b = b_;
  c.alpha = alpha_;
  c.blend = blend_;
  c.rotation = rotation_;
  c.scaleX = scaleX_;
  c.scaleY = scaleY_;
  return c;
}

void Media::record(DrawCmd c) {
  // At the cap, one fully transparent marker is added, making the size kMaxFrameCommands + 1, so
  // the warning is logged once. Later commands are dropped until clearScreen or flipScreen empties
  // frame_.
  if (frame_.size() >= kMaxFrameCommands) {
    if (frame_.size() == kMaxFrameCommands) {
      logLine("Too many drawing operations in one frame; the rest of the frame is dropped.");
      frame_.push_back(DrawCmd{});  // marker so the warning is written once per frame
      frame_.back().op = DrawOp::Rect;
      frame_.back().alpha = 0;
    }
    return;
  }
  frame_.push_back(std::move(c));
}

void Media::clearScreen() {
  // Earlier commands are discarded, even while drawing is off. The clear ignores the current
  // colour, alpha, blend, rotation and scale, and uses the clear colour at full opacity.
  frame_.clear();
  DrawCmd c = baseCmd(DrawOp::Clear);
  c.r = clearR_;
  c.g = clearG_;
  c.b = clearB_;
  c.alpha = 1.0f;
  c.blend = BLEND_SOLID;
  c.rotation = 0;
  c.scaleX = c.scaleY = 1;
  c.w = static_cast<float>(width_);
  c.h = static_cast<float>(height_);
  frame_.push_back(std::move(c));
}

void Media::flipScreen(int sync) {
  if (sync < 0 && !backend_->presentWaitsForVsync()) {
    // Paced present: a period of floor(1000/R) ms plus a remainder spread
    // over the second, so R frames take exactly one second. A late frame
    // moves the deadline up to now: no catching up with a burst of frames.
    const int rate = hertz_ > 0 ? hertz_ : 60;
    // At 60 Hz the period is 16 ms with remainder 40. Adding 40 per frame passes 60 forty times in
    // 60 frames, so 60 frames take 960 + 40 = 1000 ms.
    const int period = 1000 / rate;
    const int remainder = 1000 - rate * period;
    uint32_t now = backend_->millisecs();
    if (!pacingStarted_) {
      pacingStarted_ = true;
      nextFrameTime_ = now;
      pacingAccum_ = 0;
    }
    nextFrameTime_ += static_cast<uint32_t>(period);
    pacingAccum_ += remainder;
    if (pacingAccum_ >= rate) {
      pacingAccum_ -= rate;
      nextFrameTime_ += 1;
    }
    // Reading the unsigned difference as signed stays right across the clock's wraparound; zero or
    // negative means the frame is late.
    int32_t wait = static_cast<int32_t>(nextFrameTime_ - now);
    if (wait > 0)
      backend_->sleepMs(static_cast<uint32_t>(wait));
    else
      nextFrameTime_ = now;
  }
  backend_->present(frame_);
  // The moved-from vector is cleared, so the next frame starts empty whatever the move left
  // behind.
  lastFrame_ = std::move(frame_);
  frame_.clear();
  ++framesPresented_;
}

void Media::setImageHandle(const ImagePtr& img, float x, float y) {
  if (!img) return;
  img->handleX = x;
  img->handleY = y;
}

void Media::midHandleImage(const ImagePtr& img) {
  if (!img) return;
  img->handleX = img->width / 2.0f;
  img->handleY = img->height / 2.0f;
}

void Media::drawImage(const ImagePtr& img, float x, float y, int frame) {
  // A null image, or drawing switched off, records nothing.
  if (!img || !keepDrawing_) return;
  DrawCmd c = baseCmd(DrawOp::Image);
  c.image = img;
  // The handle is copied into the command, so a later setImageHandle affects only commands
  // recorded after it.
  c.handleX = img->handleX;
  c.handleY = img->handleY;
  c.frame = frame;
  c.x = x;
  c.y = y;
  c.w = static_cast<float>(img->width);
  c.h = static_cast<float>(img->height);
  record(std::move(c));
}

void Media::drawCommands(const std::vector<DrawCmd>& cmds) {
  // Replayed commands bypass keepDrawing_ but still count against the per-frame cap.
  for (const DrawCmd& c : cmds) record(c);
}

void Media::drawRect(float x, float y, float w, float h) {
  if (!keepDrawing_) return;
  DrawCmd c = baseCmd(DrawOp::Rect);
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  record(std::move(c));
}

void Media::drawLine(float x1, float y1, float x2, float y2) {
  if (!keepDrawing_) return;
  DrawCmd c = baseCmd(DrawOp::Line);
  c.x = x1;
  c.y = y1;
  // A line keeps its end point in the w and h fields.
  c.w = x2;
  c.h = y2;
  record(std::move(c));
}

// ---------------------------------------------------------------- sound
Channel Media::playSound(const SoundPtr& s) {
  // A null sound plays nothing and returns channel 0, meaning no channel.
  if (!s) return 0;
  Channel c = mixer_.play(s);
  soundLog_.push_back(SoundEvent{SoundEvent::Play, s->path, c, 1.0f});
  // Past 100000 entries the oldest 50000 are dropped, keeping the record bounded.
  if (soundLog_.size() > 100000) soundLog_.erase(soundLog_.begin(), soundLog_.begin() + 50000);
  return c;
}

void Media::setChannelRate(Channel c, float rate) {
  mixer_.setRate(c, rate);
  soundLog_.push_back(SoundEvent{SoundEvent::Rate, std::string(), c, rate});
  if (soundLog_.size() > 100000) soundLog_.erase(soundLog_.begin(), soundLog_.begin() + 50000);
}

int Media::channelPlaying(Channel c) { return mixer_.playing(c) ? 1 : 0; }

// ---------------------------------------------------------------- time & random
uint32_t Media::millisecs() { return backend_->millisecs(); }

void Media::delay(uint32_t ms) { backend_->sleepMs(ms); }

uint32_t Media::freshSeed() {
  try {
    // random_device may throw when no entropy source exists; the clock fallback then takes over.
    std::random_device device;
    return device();
  } catch (const std::exception&) {
    // No entropy source: the clock's nanoseconds still differ from run to run.
    return static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  }
}

int Media::randInt(int lo, int hi) {
  // Reversed bounds are swapped, so randInt(5, 1) draws from 1..5 inclusive.
  if (lo > hi) std::swap(lo, hi);
  std::uniform_int_distribution<int> d(lo, hi);
  return d(rng_);
}

float Media::randFloat(float lo, float hi) {
  // A non-finite bound returns the other bound if it is finite, else 0, without drawing from the
  // generator.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::isfinite(lo) ? lo : (std::isfinite(hi) ? hi : 0.0f);
  if (lo > hi) std::swap(lo, hi);
  if (lo == hi) return lo;
  std::uniform_real_distribution<float> d(lo, hi);
  float v = d(rng_);
  return v < hi ? v : lo;  // float rounding may reach hi; keep the range half-open
}

// ---------------------------------------------------------------- log
void Media::logLine(const std::string& text) {
  if (echo_) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  // On reaching 2048 lines the oldest 1024 go at once, so trimming happens once every 1024 lines.
  if (log_.size() >= kMaxLogLines) log_.erase(log_.begin(), log_.begin() + kMaxLogLines / 2);
  log_.push_back(text);
}

}  // namespace media
