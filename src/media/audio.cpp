// WAV decoding and the software mixer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/media.h"

namespace media {

namespace {
// At most this many sounds play at once; a new one replaces the oldest.
constexpr size_t kMaxVoices = 64;
// Rate changes glide at this many units of rate per second (a change from
// 1 to 0 takes 5 ms), so a pitch bend or a stop does not click.
constexpr double kRateSlewPerSecond = 200.0;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// RIFF/WAVE with uncompressed PCM, 8-bit unsigned or 16-bit signed, mono or
// stereo. The "fmt " and "data" chunks may come in any place.
SoundPtr decodeWav(const std::vector<uint8_t>& b, const std::string& path) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return nullptr;
  bool haveFmt = false;
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const uint8_t* h = b.data() + pos;
    size_t size = le32(h + 4);
    size_t body = pos + 8;
    size_t avail = b.size() - body;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (size < 16 || avail < 16) return nullptr;
      uint16_t format = le16(h + 8);
      channels = le16(h + 10);
      rate = le32(h + 12);
      bits = le16(h + 22);
      if (format == 0xFFFE) {  // extensible header: the sub-format must be PCM
        if (size < 40 || avail < 40 || le16(h + 8 + 24) != 1) return nullptr;
      } else if (format != 1) {
        return nullptr;
      }
      haveFmt = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      data = b.data() + body;
      dataSize = std::min(size, avail);  // a truncated file keeps what it has
    }
    if (size > avail) break;
    pos = body + size + (size & 1);  // chunks are padded to even sizes
  }
  if (!haveFmt || !data) return nullptr;
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate == 0 || rate > 384000)
    return nullptr;
  auto s = std::make_shared<TSound>();
  s->path = path;
  s->sampleRate = static_cast<int>(rate);
  s->channels = channels;
  const size_t bytesPerFrame = static_cast<size_t>(channels) * (bits / 8);
  const size_t frames = dataSize / bytesPerFrame;
  s->samples.resize(frames * channels);
  if (bits == 8) {
    for (size_t i = 0; i < s->samples.size(); ++i)
      s->samples[i] = static_cast<int16_t>((static_cast<int>(data[i]) - 128) * 256);
  } else {
    for (size_t i = 0; i < s->samples.size(); ++i)
      s->samples[i] = static_cast<int16_t>(le16(data + i * 2));
  }
  return s;
}
}  // namespace

SoundPtr Media::loadSound(const std::string& path, int /*flags*/) {
  std::vector<uint8_t> bytes;
  if (!readAllBytes(path, bytes)) return nullptr;
  return decodeWav(bytes, path);
}

// ---------------------------------------------------------------- mixer
Mixer::Mixer(int outputRate) : outRate_(outputRate > 0 ? outputRate : 44100) {}

Channel Mixer::play(const SoundPtr& s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(mu_);
  if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());  // drop the oldest
  Voice v;
  v.id = nextId_++;
  if (nextId_ <= 0) nextId_ = 1;  // 0 means "no channel"
  v.sound = s;
  voices_.push_back(std::move(v));
  return voices_.back().id;
}

void Mixer::setRate(Channel c, float rate) {
  if (!(rate >= 0)) rate = 0;   // negative or NaN: stand still
  if (rate > 64) rate = 64;
  std::lock_guard<std::mutex> lock(mu_);
  for (Voice& v : voices_) {
    if (v.id != c) continue;
    v.rate = rate;
    if (!v.started) v.smoothRate = rate;  // not heard yet: start at the right pitch
    return;
  }
}

bool Mixer::playing(Channel c) {
  if (c == 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  for (const Voice& v : voices_)
    if (v.id == c) return true;
  return false;
}

float Mixer::rate(Channel c) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Voice& v : voices_)
    if (v.id == c) return v.rate;
  return 0;
}

void Mixer::stop(Channel c) {
  std::lock_guard<std::mutex> lock(mu_);
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [c](const Voice& v) { return v.id == c; }),
                voices_.end());
}

void Mixer::setVolume(float v) {
  if (!(v >= 0)) v = 0;
  if (v > 1) v = 1;
  std::lock_guard<std::mutex> lock(mu_);
  volume_ = v;
}

float Mixer::volume() {
  std::lock_guard<std::mutex> lock(mu_);
  return volume_;
}

int Mixer::activeChannels() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(voices_.size());
}

// Sums of several loud voices would otherwise be cut flat at the rails and
// crackle. Below the knee the mix passes unchanged; above it the excess is
// bent smoothly towards a ceiling a little under full scale, so the output
// never wraps and never sits flat against the rails.
static int16_t softLimit(int32_t x) {
  constexpr float kKnee = 26000.0f;
  constexpr float kCeiling = 32000.0f;
  const float a = static_cast<float>(x < 0 ? -static_cast<int64_t>(x) : x);
  if (a <= kKnee) return static_cast<int16_t>(x);
  const float bent = kKnee + (kCeiling - kKnee) * std::tanh((a - kKnee) / (kCeiling - kKnee));
  const int16_t y = static_cast<int16_t>(bent);
  return x < 0 ? static_cast<int16_t>(-y) : y;
}

void Mixer::mix(int16_t* out, int frames) {
  if (!out || frames <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  const float slew = static_cast<float>(kRateSlewPerSecond / outRate_);
  constexpr int kBlock = 256;
  int32_t acc[kBlock * 2];
  for (int done = 0; done < frames; done += kBlock) {
    const int n = std::min(kBlock, frames - done);
    std::fill(acc, acc + n * 2, 0);
    for (Voice& v : voices_) {
      v.started = true;
      const TSound& snd = *v.sound;
      const size_t len = snd.frames();
      const int16_t* smp = snd.samples.data();
      const bool stereo = snd.channels == 2;
      const double step = static_cast<double>(snd.sampleRate) / outRate_;
      for (int i = 0; i < n; ++i) {
        if (v.pos >= static_cast<double>(len)) break;
        if (v.smoothRate != v.rate) {
          float d = v.rate - v.smoothRate;
          v.smoothRate = std::fabs(d) <= slew ? v.rate : v.smoothRate + (d > 0 ? slew : -slew);
        }
        // Linear interpolation between the two neighbouring source frames;
        // past the last frame the sound fades to zero.
        const size_t i0 = static_cast<size_t>(v.pos);
        const float t = static_cast<float>(v.pos - static_cast<double>(i0));
        int l0, r0, l1 = 0, r1 = 0;
        if (stereo) {
          l0 = smp[i0 * 2];
          r0 = smp[i0 * 2 + 1];
          if (i0 + 1 < len) { l1 = smp[i0 * 2 + 2]; r1 = smp[i0 * 2 + 3]; }
        } else {
          l0 = r0 = smp[i0];
          if (i0 + 1 < len) l1 = r1 = smp[i0 + 1];
        }
        acc[i * 2] += static_cast<int32_t>(std::lround(l0 + (l1 - l0) * t));
        acc[i * 2 + 1] += static_cast<int32_t>(std::lround(r0 + (r1 - r0) * t));
        v.pos += step * v.smoothRate;
      }
    }
    // The volume scales the sum, so a quiet mix stays clear of the limiter.
    if (volume_ < 1.0f)
      for (int i = 0; i < n * 2; ++i) acc[i] = static_cast<int32_t>(std::lround(acc[i] * volume_));
    for (int i = 0; i < n * 2; ++i)
      out[(done * 2) + i] = softLimit(acc[i]);
    // Finished sounds leave the mix.
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [](const Voice& v) { return v.pos >= static_cast<double>(v.sound->frames()); }),
                  voices_.end());
  }
}

void Mixer::skip(int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  const float slew = static_cast<float>(kRateSlewPerSecond / outRate_);
  // The same steps as mix() takes, sample by sample, so every sound ends
  // exactly when it would have ended if it had been heard.
  for (Voice& v : voices_) {
    v.started = true;
    const double len = static_cast<double>(v.sound->frames());
    const double step = static_cast<double>(v.sound->sampleRate) / outRate_;
    for (int i = 0; i < frames && v.pos < len; ++i) {
      if (v.smoothRate != v.rate) {
        float d = v.rate - v.smoothRate;
        v.smoothRate = std::fabs(d) <= slew ? v.rate : v.smoothRate + (d > 0 ? slew : -slew);
      }
      v.pos += step * v.smoothRate;
    }
  }
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [](const Voice& v) { return v.pos >= static_cast<double>(v.sound->frames()); }),
                voices_.end());
}

}  // namespace media
