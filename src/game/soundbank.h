// Every sound effect is played by name through the one sound bank, which can
// also bend the pitch of everything still playing (slow motion).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/media.h"

class Game;

class TNamedSound {
 public:
  std::string name = "none";
  media::SoundPtr sound;
};

class TSoundBank {
 public:
  explicit TSoundBank(Game& g) : g_(g) {}

  float pitch = 1.0f;
  std::vector<TNamedSound> namedSounds;

  // A channel started by play() that may still be playing.
  struct PlayingChannel {
    media::Channel channel = 0;
    float rate = 1.0f;          // the rate last given to it
    uint32_t since = 0;         // millisecs when it got that rate
  };
  std::vector<PlayingChannel> channels;

  // A channel standing still (rate 0) never finishes by itself: one that has
  // stood still this long is stopped and dropped, and at most kMaxStalled of
  // them are kept, so a later pitch change cannot wake a pile of stale sounds.
  static constexpr uint32_t kStalledLifetimeMs = 250;
  static constexpr size_t kMaxStalled = 4;

  // Loads the eight named sounds (once; a second call does nothing).
  void loadSounds();
  void play(const std::string& name, float rate);
  // "up" or "down" one step; every channel then plays at the new pitch.
  void setPitch(const std::string& direction);

 private:
  void prune();
  Game& g_;
};
