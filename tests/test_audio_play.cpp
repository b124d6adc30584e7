// Plays the real game on the headless backend with the mixer's output kept:
// the countdown, bricks breaking, capsules caught, balls bouncing off the
// walls and right-button slow motion bending what is playing. The recording
// is written to audio-check.wav in the build directory for listening, and
// checked for clipping, for sound right after every sound that starts at a
// rate above 0, and for silence while nothing plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/game_flow.h"
#include "game/ball.h"
#include "game/brick.h"
#include "game/paddle.h"
#include "game/powerup.h"
#include "game/soundbank.h"
#include "harness.h"

namespace {

constexpr int kRate = 44100;

// A sound started in the frame whose audio begins at output frame `at`.
struct Start {
  size_t at;
  std::string path;
  media::Channel channel;
  float rate;
};

void writeWav(const std::string& path, const std::vector<int16_t>& stereo) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 255));
  };
  auto u16 = [&](uint16_t v) {
    f.put(static_cast<char>(v & 255));
    f.put(static_cast<char>(v >> 8));
  };
  const uint32_t bytes = static_cast<uint32_t>(stereo.size() * 2);
  f.write("RIFF", 4);
  u32(36 + bytes);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);               // PCM
  u16(2);               // stereo
  u32(kRate);
  u32(kRate * 4);       // bytes per second
  u16(4);               // bytes per frame
  u16(16);
  f.write("data", 4);
  u32(bytes);
  for (int16_t s : stereo) u16(static_cast<uint16_t>(s));
}

// Loudness of one channel over [from, from + frames), its mean taken out (a
// sound standing still at rate 0 holds a constant level, which is no sound).
double acRms(const std::vector<int16_t>& stereo, size_t from, size_t frames, int channel) {
  const size_t total = stereo.size() / 2;
  if (from >= total) return 0;
  if (from + frames > total) frames = total - from;
  double sum = 0, sq = 0;
  for (size_t i = from; i < from + frames; ++i) sum += stereo[2 * i + channel];
  const double mean = sum / static_cast<double>(frames);
  for (size_t i = from; i < from + frames; ++i) {
    const double d = stereo[2 * i + channel] - mean;
    sq += d * d;
  }
  return std::sqrt(sq / static_cast<double>(frames));
}

TEST(AudioPlay, RealPlayIsHeardAndNeverClips) {
  harness::Harness h;
  // A wall of 40 x 40 bricks low enough for a struck ball to reach, three of
  // them holding capsules: "Multiball +3" near the middle, "Stretch!" and
  // "Enlarge!" to the sides.
  std::string level;
  for (int i = 0; i < 18; ++i) {
    const int kind = i == 9 ? 4 : i == 3 ? 10 : i == 14 ? 13 : 0;
    level += "4," + std::to_string(60 + 40 * i) + ".000000,250.000000,200,100,50,1.00000000,1," +
             std::to_string(kind) + "," + std::to_string(i + 1) + ",0\r\n";
  }
  h.writeFile("default.lvl", level);
  Game& g = h.g();
  auto& backend = h.backend();
  backend.clearCapturedAudio();
  backend.captureAudio(true);
  const auto& rec = h.m().soundRecord();
  h.m().clearSoundRecord();

  std::vector<Start> starts;
  std::vector<std::pair<size_t, size_t>> quiet;   // output spans in which nothing played
  int bends = 0;                                  // rates set on playing channels in slow motion
  bool wasSilent = h.m().mixer().activeChannels() == 0;
  auto frame = [&] {
    const size_t before = rec.size();
    const size_t at = backend.capturedAudio().size() / 2;
    h.step();
    bool started = false;
    for (size_t i = before; i < rec.size(); ++i) {
      const auto& e = rec[i];
      if (e.kind == media::Media::SoundEvent::Play) {
        starts.push_back({at, e.path, e.channel, 1.0f});
        started = true;
      } else if (i > before && rec[i - 1].kind == media::Media::SoundEvent::Play &&
                 rec[i - 1].channel == e.channel) {
        starts.back().rate = e.rate;   // the rate the bank gives a sound it starts
      } else if (g.timeScale < 1.0f) {
        ++bends;
      }
    }
    if (wasSilent && !started) quiet.push_back({at, backend.capturedAudio().size() / 2});
    wasSilent = h.m().mixer().activeChannels() == 0;
  };
  // The player: the paddle goes under the lowest falling capsule, otherwise
  // under the lowest ball coming down (or resting on it), and rises to
  // strike a ball close above.
  auto play = [&] {
    if (h.state() != "started") return frame();
    const TPaddle& p = *g.paddle;
    float tx = p.x, lowest = -1;
    bool strike = false;
    for (const auto& c : g.poweruplist)
      if (c->falling && c->y > lowest) lowest = c->y, tx = c->x;
    if (lowest < 0) {
      for (const auto& b : g.balls) {
        if (b->yvel < 0 || b->y <= lowest) continue;
        lowest = b->y;
        tx = b->x + 20;   // a little to its right: it leaves toward the middle
        strike = b->y > 500;
      }
    }
    const float dx = std::max(-40.0f, std::min(40.0f, tx - p.x));
    const float dy = strike ? -40.0f : (p.y < 580 ? 40.0f : 0.0f);
    h.moveMouse(static_cast<int>(dx), static_cast<int>(dy));
    frame();
  };
  auto count = [&](const std::string& part, bool moving) {
    int n = 0;
    for (const Start& s : starts)
      if (s.path.find(part) != std::string::npos && (!moving || s.rate > 0)) ++n;
    return n;
  };

  startGame(g);
  for (int i = 0; i < 400 && h.state() != "started"; ++i) frame();
  ASSERT_EQ(h.state(), "started");
  for (int i = 0; i < 5; ++i) frame();
  // Play until two capsules have been caught.
  for (int i = 0; i < 3000 && count("powerup.wav", false) < 2; ++i) play();
  // Right button: slow motion bends everything playing, then it recovers.
  // Each slow-down starts just after a sound has started.
  for (int round = 0; round < 3; ++round) {
    const size_t n = starts.size();
    for (int i = 0; i < 600 && (starts.size() == n || h.state() != "started"); ++i) play();
    h.mouseDown(2);
    for (int i = 0; i < 45; ++i) play();
    h.mouseUp(2);
    for (int i = 0; i < 45; ++i) play();
  }
  for (int i = 0; i < 60; ++i) play();
  backend.captureAudio(false);
  const std::vector<int16_t>& pcm = backend.capturedAudio();
  writeWav(SF_BINARY_DIR "/audio-check.wav", pcm);

  // The play really did all of it.
  EXPECT_GE(count("announcer", true), 3);
  EXPECT_GE(count("key_drop", true), 2) << "bricks broken";
  EXPECT_GE(count("powerup.wav", true), 1) << "capsules caught";
  EXPECT_GE(count("klong", true), 1) << "wall bounces heard";
  EXPECT_GT(bends, 0) << "slow motion bent playing channels";
  ASSERT_GT(pcm.size(), static_cast<size_t>(kRate * 2 * 10));

  // No clipping: no run of samples held at full scale.
  for (int ch = 0; ch < 2; ++ch) {
    int run = 0, worst = 0;
    size_t where = 0;
    for (size_t i = ch; i < pcm.size(); i += 2) {
      run = (pcm[i] >= 32767 || pcm[i] <= -32768) ? run + 1 : 0;
      if (run > worst) worst = run, where = i / 2;
    }
    EXPECT_LT(worst, 3) << "channel " << ch << " clips at " << static_cast<double>(where) / kRate << " s";
  }

  // Every sound started at a rate above 0 is heard at once.
  const size_t window = kRate * 40 / 1000;
  for (const Start& s : starts) {
    if (s.rate <= 0) continue;
    EXPECT_GT(acRms(pcm, s.at, window, 0), 150.0)
        << s.path << " at " << static_cast<double>(s.at) / kRate << " s (rate " << s.rate << ")";
  }

  // Where nothing played and nothing started, nothing is heard.
  ASSERT_FALSE(quiet.empty());
  for (const auto& [from, to] : quiet)
    for (size_t i = from * 2; i < to * 2 && i < pcm.size(); ++i)
      ASSERT_EQ(pcm[i], 0) << "sound while nothing played at " << static_cast<double>(i / 2) / kRate << " s";
}

}  // namespace
