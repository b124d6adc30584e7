// WAV decoding and the mixer, driven by the headless backend's virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/headless.h"
#include "media_fixture.h"
#include "media/media.h"

namespace {

void put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i))); }
void put16(std::string& s, uint16_t v) { s.push_back(static_cast<char>(v)); s.push_back(static_cast<char>(v >> 8)); }

std::string fmtChunk(int format, int channels, int rate, int bits) {
  std::string c = "fmt ";
  put32(c, 16);
  put16(c, static_cast<uint16_t>(format));
  put16(c, static_cast<uint16_t>(channels));
  put32(c, static_cast<uint32_t>(rate));
  put32(c, static_cast<uint32_t>(rate * channels * bits / 8));
  put16(c, static_cast<uint16_t>(channels * bits / 8));
  put16(c, static_cast<uint16_t>(bits));
  return c;
}
std::string chunk(const char* id, const std::string& body) {
  std::string c = id;
  put32(c, static_cast<uint32_t>(body.size()));
  c += body;
  if (body.size() & 1) c.push_back('\0');
  return c;
}
std::string riff(const std::string& chunks) {
  std::string r = "RIFF";
  put32(r, static_cast<uint32_t>(4 + chunks.size()));
  return r + "WAVE" + chunks;
}
std::string pcm16(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) put16(s, static_cast<uint16_t>(x));
  return s;
}

class MediaAudio : public HeadlessMediaTest {
 protected:
  media::SoundPtr load(const std::string& name, const std::string& bytes) {
    store.push_back(std::make_unique<std::string>(bytes));
    m->registerResource(name, reinterpret_cast<const uint8_t*>(store.back()->data()), store.back()->size());
    return m->loadSound("incbin::" + name);
  }
  // A full-scale square wave of `frames` frames at 44100 Hz, mono.
  media::SoundPtr loudSquare(int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) v[i] = (i / 50) % 2 ? 32767 : -32768;
    return load("loud" + std::to_string(store.size()) + ".wav", riff(fmtChunk(1, 1, 44100, 16) + chunk("data", pcm16(v))));
  }
  std::vector<std::unique_ptr<std::string>> store;
};

TEST_F(MediaAudio, DecodesPcmLayoutsAndChunkOrder) {
  // 8-bit unsigned mono, with an unknown chunk first and data before fmt.
  media::SoundPtr s8 = load("a.wav", riff(chunk("LIST", "abc") + chunk("data", std::string("\x80\xff\x00", 3)) +
                                           fmtChunk(1, 1, 11025, 8)));
  ASSERT_NE(s8, nullptr);
  EXPECT_EQ(s8->sampleRate, 11025);
  EXPECT_EQ(s8->samples, (std::vector<int16_t>{0, 127 * 256, -32768}));
  // 16-bit stereo.
  media::SoundPtr st = load("b.wav", riff(fmtChunk(1, 2, 22050, 16) + chunk("data", pcm16({1, -2, 300, -32768}))));
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->channels, 2);
  EXPECT_EQ(st->frames(), 2u);
  EXPECT_EQ(st->samples, (std::vector<int16_t>{1, -2, 300, -32768}));
  // A truncated data chunk keeps the whole frames it has.
  std::string cut = riff(fmtChunk(1, 2, 22050, 16) + chunk("data", pcm16({1, 2, 3, 4, 5, 6})));
  cut.resize(cut.size() - 3);
  media::SoundPtr c = load("cut.wav", cut);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->frames(), 2u);
}

TEST_F(MediaAudio, RejectsWhatItCannotPlay) {
  const std::string data = chunk("data", pcm16({1, 2}));
  struct Case { const char* name; std::string bytes; };
  const Case cases[] = {
      {"float.wav", riff(fmtChunk(3, 1, 44100, 32) + data)},
      {"adpcm.wav", riff(fmtChunk(2, 1, 44100, 4) + data)},
      {"24bit.wav", riff(fmtChunk(1, 1, 44100, 24) + data)},
      {"six.wav", riff(fmtChunk(1, 6, 44100, 16) + data)},
      {"zerorate.wav", riff(fmtChunk(1, 1, 0, 16) + data)},
      {"nodata.wav", riff(fmtChunk(1, 1, 44100, 16))},
      {"nofmt.wav", riff(data)},
      {"notriff.wav", "RIFX....WAVE"},
      {"empty.wav", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.name, c.bytes), nullptr) << c.name;
  EXPECT_EQ(m->loadSound("incbin::missing.wav"), nullptr);
  EXPECT_EQ(m->playSound(nullptr), 0);
  EXPECT_EQ(m->channelPlaying(0), 0);
}

TEST_F(MediaAudio, ChannelsFinishWithVirtualTimeAndRateScalesDuration) {
  // 22050 frames at 22050 Hz: one second at rate 1.
  media::SoundPtr s = load("one.wav", riff(fmtChunk(1, 1, 22050, 16) + chunk("data", pcm16(std::vector<int16_t>(22050, 1000)))));
  ASSERT_NE(s, nullptr);
  media::Channel normal = m->playSound(s);
  media::Channel fast = m->playSound(s);
  m->setChannelRate(fast, 2.0f);
  EXPECT_NE(normal, fast);
  hb->advance(490);
  EXPECT_EQ(m->channelPlaying(fast), 1);
  hb->advance(20);
  EXPECT_EQ(m->channelPlaying(fast), 0);  // half the time at double speed
  EXPECT_EQ(m->channelPlaying(normal), 1);
  hb->advance(500);
  EXPECT_EQ(m->channelPlaying(normal), 0);
  // Everything started and every rate set is on record.
  ASSERT_EQ(m->soundRecord().size(), 3u);
  EXPECT_EQ(m->soundRecord()[0].kind, media::Media::SoundEvent::Play);
  EXPECT_EQ(m->soundRecord()[0].path, "incbin::one.wav");
  EXPECT_EQ(m->soundRecord()[2].kind, media::Media::SoundEvent::Rate);
  EXPECT_FLOAT_EQ(m->soundRecord()[2].rate, 2.0f);
}

TEST_F(MediaAudio, RateZeroStandsStillAndGlidesBackWithoutJumps) {
  media::SoundPtr s = load("ramp.wav", [] {
    std::vector<int16_t> v(44100);
    for (int i = 0; i < 44100; ++i) v[i] = static_cast<int16_t>(i % 20000);
    return riff(fmtChunk(1, 1, 44100, 16) + chunk("data", pcm16(v)));
  }());
  media::Channel c = m->playSound(s);
  m->setChannelRate(c, 0);
  hb->advance(60000);  // a minute of standing still
  EXPECT_EQ(m->channelPlaying(c), 1);
  // Release it: the rate glides up instead of jumping.
  hb->captureAudio(true);
  m->setChannelRate(c, 1);
  hb->advance(20);
  const auto& out = hb->capturedAudio();
  ASSERT_GT(out.size(), 100u);
  EXPECT_EQ(out[0], 0);  // still at the very start of the sound
  int maxStep = 0;
  for (size_t i = 2; i < out.size(); i += 2) maxStep = std::max(maxStep, std::abs(out[i] - out[i - 2]));
  EXPECT_LE(maxStep, 2);  // a ramp of +1 per source frame, never faster
  hb->advance(1100);
  EXPECT_EQ(m->channelPlaying(c), 0);
}

TEST_F(MediaAudio, LoudVoicesAreLimitedInsteadOfWrappingOrClipping) {
  std::vector<media::Channel> chans;
  for (int i = 0; i < 8; ++i) chans.push_back(m->playSound(loudSquare(4410)));
  hb->captureAudio(true);
  hb->advance(100);
  const auto& out = hb->capturedAudio();
  ASSERT_EQ(out.size(), 4410u * 2);
  size_t top = 0, bottom = 0;
  for (size_t i = 0; i + 2 < out.size(); ++i) {
    // Eight voices in phase: every sample is bent close to the ceiling with
    // its own sign, never wrapped round and never flat on the rails.
    ASSERT_GT(std::abs(static_cast<int>(out[i])), 31000) << i;
    ASSERT_LT(std::abs(static_cast<int>(out[i])), 32767) << i;
    if (out[i] > 0) ++top; else ++bottom;
  }
  EXPECT_GT(top, out.size() / 3);
  EXPECT_GT(bottom, out.size() / 3);
  // A sound written out and read back is still valid PCM.
  TempDir temp;
  const std::string path = temp.file("mix.wav");
  std::string bytes = riff(fmtChunk(1, 2, 44100, 16) + chunk("data", pcm16(out)));
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  media::SoundPtr back = m->loadSound(path);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->frames(), 4410u);
}

TEST_F(MediaAudio, VoiceCapDropsTheOldest) {
  media::SoundPtr s = loudSquare(441000);
  std::vector<media::Channel> chans;
  for (int i = 0; i < 80; ++i) chans.push_back(m->playSound(s));
  EXPECT_EQ(m->mixer().activeChannels(), 64);
  EXPECT_EQ(m->channelPlaying(chans[0]), 0);
  EXPECT_EQ(m->channelPlaying(chans[15]), 0);
  EXPECT_EQ(m->channelPlaying(chans[16]), 1);
  EXPECT_EQ(m->channelPlaying(chans[79]), 1);
}

// An 8-bit stereo sound of 22050 frames a second in a mixer of 48000: each
// side keeps its own signal, and it lasts its own tenth of a second.
TEST_F(MediaAudio, StereoEightBitSoundPlaysAtItsOwnRate) {
  std::string frames;
  for (int i = 0; i < 2205; ++i) frames += std::string("\xC0\x40", 2);   // left +64, right -64 of 128
  media::SoundPtr s = load("stereo8.wav", riff(fmtChunk(1, 2, 22050, 8) + chunk("data", frames)));
  ASSERT_NE(s, nullptr);
  media::Mixer mixer(48000);
  std::vector<int16_t> out(2 * 4000);
  mixer.mix(out.data(), 4000);   // nothing playing: silence
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  const media::Channel c = mixer.play(s);
  mixer.mix(out.data(), 4000);   // 0.083 s of the 0.1 s
  EXPECT_TRUE(mixer.playing(c));
  for (size_t i = 100; i < 4000; ++i) {
    ASSERT_EQ(out[2 * i], 16384) << i;
    ASSERT_EQ(out[2 * i + 1], -16384) << i;
  }
  mixer.mix(out.data(), 1000);   // past 4800 frames: over, and silent after
  EXPECT_FALSE(mixer.playing(c));
  EXPECT_EQ(out[2 * 999], 0);
  EXPECT_EQ(out[2 * 999 + 1], 0);
}

// The player's volume scales what is heard, down to silence, and takes
// effect on a sound already playing.
TEST(MixerVolume, ScalesTheMixAndZeroIsSilence) {
  auto s = std::make_shared<media::TSound>();
  s->sampleRate = 22050;
  s->samples.assign(22050, 20000);
  media::Mixer mixer(22050);
  mixer.play(s);
  std::vector<int16_t> out(2 * 16);
  for (auto [volume, want] : {std::pair{1.0f, 20000}, {0.5f, 10000}, {0.0f, 0}, {0.25f, 5000}}) {
    mixer.setVolume(volume);
    mixer.mix(out.data(), 16);
    EXPECT_EQ(out[20], want) << volume;
    EXPECT_EQ(out[21], want) << volume;
  }
  mixer.setVolume(7);   // out of range: held to full
  EXPECT_EQ(mixer.volume(), 1.0f);
}

}  // namespace
