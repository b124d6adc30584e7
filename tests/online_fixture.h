// A started-up headless game whose network is scripted: each connection
// attempt meets the next scripted peer, which sends chosen bytes after
// chosen (virtual) pauses and keeps every byte the game wrote.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "core/protocol.h"
#include "harness.h"
#include "media/scripted_network.h"
#include "online/server_client.h"

namespace online_test {

// The connection key a scripted server hands out (40 characters).
inline const std::string kKey = "Kq3vX9mL2pR7tY1wZ5bN8cD4fG6hJ0sA2eU7iO9r";

class OnlineTest : public ::testing::Test {
 public:  // the tables of cases script it from lambdas
  void SetUp() override {
    auto n = std::make_unique<media::ScriptedNetwork>(h.backend());
    net = n.get();
    h.m().setNetwork(std::move(n));
  }
  Game& g() { return h.g(); }
  TServerClient& client() { return *h.g().serverClient; }
  uint32_t now() { return h.m().millisecs(); }

  // A server that completes the handshake at once; the caller adds what it
  // answers afterwards (sendAfter counts from the connect; the handshake is
  // over within a few milliseconds).
  media::ScriptedPeer& handshakingPeer() {
    media::ScriptedPeer& p = net->expectConnection();
    p.sendAfter(2, protocol::encipherConnectionKey(kKey));
    p.sendAfter(4, protocol::encipheredConfirmation(kKey));
    return p;
  }
  // The next case of a table meets a server of its own: the connection
  // closed, a fresh scripted network (no unused peer of the last case),
  // the frame figure reset.
  media::ScriptedPeer& freshHandshakingPeer() {
    client().disconnect();
    net = nullptr;
    SetUp();
    longestFrameMs = 0;
    return handshakingPeer();
  }
  // Runs frames until `r` has ended (at most `limit` frames); the longest a
  // frame took on the game's clock goes to longestFrameMs. True once ended.
  bool stepUntilEnded(const ServerRequestPtr& r, int limit = 3000) {
    for (int i = 0; i < limit && r->waiting(); ++i) stepTimed();
    return !r->waiting();
  }
  void stepTimed(int n = 1) {
    for (int i = 0; i < n; ++i) {
      const uint32_t before = now();
      h.step();
      longestFrameMs = std::max(longestFrameMs, now() - before);
    }
  }
  uint32_t longestFrameMs = 0;
  // A frame as the game paces it: never held up by a wait for the server.
  static constexpr uint32_t kFrameMs = 17;

  // What the game writes in a complete handshake.
  static std::string handshakeBytes() { return protocol::encipheredGreeting() + protocol::encipheredVersion(kKey); }

  harness::Harness h;
  media::ScriptedNetwork* net = nullptr;
};

}  // namespace online_test
