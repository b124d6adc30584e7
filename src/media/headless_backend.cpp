#include "media/headless.h"

#include <algorithm>

namespace media {

bool HeadlessBackend::openWindow(int width, int height, int depth, int /*hertz*/,
                                 const std::string& title) {
  if (width <= 0 || height <= 0) return false;
  width_ = width;
  height_ = height;
  depth_ = depth;
  title_ = title;
  open_ = true;
  return true;
}

void HeadlessBackend::pollEvents(std::vector<InputEvent>& out) {
  out.insert(out.end(), queued_.begin(), queued_.end());
  queued_.clear();
}

void HeadlessBackend::present(const std::vector<DrawCmd>& /*frame*/) { ++presents_; }

void HeadlessBackend::advance(uint32_t ms) {
  clock_ += ms;
  if (!mixer_ || ms == 0) return;
  // Whole output frames for the elapsed time; the fraction is carried over so
  // many short sleeps add up to the same amount of sound as one long one.
  audioFrac_ += static_cast<uint64_t>(ms) * static_cast<uint64_t>(mixer_->outputRate());
  uint64_t frames = audioFrac_ / 1000;
  audioFrac_ %= 1000;
  if (!capture_ && mixer_->activeChannels() == 0) return;  // nothing to hear, nothing to advance
  if (!capture_) {
    // Nobody keeps the sound: let the time pass without mixing it.
    mixer_->skip(static_cast<int>(std::min<uint64_t>(frames, 1u << 30)));
    return;
  }
  const int chunk = 4096;
  scratch_.resize(static_cast<size_t>(chunk) * 2);
  while (frames > 0) {
    int n = frames > static_cast<uint64_t>(chunk) ? chunk : static_cast<int>(frames);
    mixer_->mix(scratch_.data(), n);
    if (capture_) captured_.insert(captured_.end(), scratch_.begin(), scratch_.begin() + n * 2);
    frames -= static_cast<uint64_t>(n);
  }
}

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace media
