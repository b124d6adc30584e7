/*
 * Plays named sound effects and tracks the channels it starts, so their pitch can be bent
 * together. loadSounds fills namedSounds once from the eight-entry table. play starts the first
 * sound with the given name at the given rate and records its channel. Both play and setPitch call
 * prune, which forgets finished channels and stops channels that have been held at rate 0 too long
 * or are beyond the cap.
 */
#include "game/soundbank.h"

#include <algorithm>

#include "core/game.h"

namespace {
const char* const kSounds[8][2] = {
    {"pop", "incbin::sounds\\pop.wav"},
    {"powerup", "incbin::sounds\\powerup.wav"},
    {"pop2", "incbin::sounds\\key_drop1.wav"},
    {"pop3", "incbin::sounds\\key_drop2.wav"},
    {"3", "incbin::sounds\\announcer\\3.wav"},
    {"2", "incbin::sounds\\announcer\\2.wav"},
    {"1", "incbin::sounds\\announcer\\1.wav"},
    {"klong", "incbin::sounds\\klong.wav"},
};
}  // namespace

void TSoundBank::loadSounds() {
  if (!namedSounds.empty()) return;
  for (const auto& s : kSounds) {
    TNamedSound n;
    n.name = s[0];
    n.sound = g_.media.loadSound(s[1], 0);
    namedSounds.push_back(n);
  }
}

void TSoundBank::play(const std::string& name, float rate) {
  for (const TNamedSound& n : namedSounds) {
    if (n.name != name) continue;
    if (n.sound) {
      media::Channel c = g_.media.playSound(n.sound);
      // Channel 0 means nothing was started; prune also uses 0 to mark the channels it has
      // stopped.
      if (c != 0) {
        g_.media.setChannelRate(c, rate);
        channels.push_back({c, rate, g_.media.millisecs()});
      }
    }
    break;
  }
  prune();
}

void TSoundBank::prune() {
  media::Media& m = g_.media;
  const uint32_t now = m.millisecs();
  channels.erase(std::remove_if(channels.begin(), channels.end(),
                                [&](const PlayingChannel& c) { return !m.channelPlaying(c.channel); }),
                 channels.end());
  // Sounds standing still: drop the stale ones, then the oldest beyond the cap.
  size_t stalled = 0;
  // The loop walks newest first, so the four most recent stalled channels survive the cap: with
  // six stalled, the two oldest are stopped.
  for (auto it = channels.rbegin(); it != channels.rend(); ++it) {
    if (it->rate != 0) continue;
    ++stalled;
    if (stalled > kMaxStalled || now - it->since >= kStalledLifetimeMs) {
      m.mixer().stop(it->channel);
      it->channel = 0;
    }
  }
  channels.erase(std::remove_if(channels.begin(), channels.end(),
                                [](const PlayingChannel& c) { return c.channel == 0; }),
                 channels.end());
}

void TSoundBank::setPitch(const std::string& direction) {
  if (direction == "up") {
    if (pitch <= 1) pitch += 0.015f;
    else pitch = 1;
  } else if (direction == "down") {
    if (pitch >= 0.4f) pitch -= 0.015f;
    else pitch = 0.4f;
  }
  prune();
  const uint32_t now = g_.media.millisecs();
  for (PlayingChannel& c : channels) {
    g_.media.setChannelRate(c.channel, pitch);
    // The clock restarts only on a real change, so repeating the same pitch does not keep a
    // stalled channel alive.
    if (c.rate != pitch) c.since = now;
    c.rate = pitch;
  }
}
