// A network for tests, without sockets or threads. Each connection attempt
// takes the next scripted peer: the test decides whether the connect
// succeeds, which bytes become waiting when (a virtual delay after the
// connect, or the n-th "bytes waiting" poll) and when the peer closes, and
// reads back every byte the game wrote. Waiting advances the clock of the
// backend it is given (virtual on the headless backend): nothing sleeps in
// real time. A pause after the third byte of an answer, or a handshake read
// that comes up short, is then a few lines of script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/network.h"

namespace media {

class ScriptedConnection;

class ScriptedPeer {
 public:
  enum class Connect {
    Accept,   // the connection is made at once
    Refuse,   // fails at once, as a closed port does
    Silent,   // never opens, as a host that drops packets: the caller's time limit ends it
  };
  Connect connect = Connect::Accept;
  uint32_t ip = 0x7F000001;            // what peerIp() reports (127.0.0.1)

  // Bytes that become waiting `ms` after the connect.
  ScriptedPeer& sendAfter(uint32_t ms, std::string bytes);
  // Bytes that become waiting at the n-th available() poll (counted from 1).
  ScriptedPeer& sendAtPoll(int poll, std::string bytes);
  // From `ms` after the connect on, `pattern` over and over without end: a
  // server that never stops sending (bytes scripted earlier come first).
  ScriptedPeer& sendForever(uint32_t ms, std::string pattern);
  // The peer closes `ms` after the connect, or at the n-th poll; bytes
  // already waiting stay readable.
  ScriptedPeer& closeAfter(uint32_t ms);
  ScriptedPeer& closeAtPoll(int poll);
  // A peer that reads slowly: by `ms` milliseconds after the connect it has
  // taken at most bytesPerMs * (ms + 1) bytes of what the game wrote, and a
  // write that would give it more takes only that much (writeSome) or
  // waits on the clock for it (write). Unlimited by default.
  ScriptedPeer& takeSlowly(size_t bytesPerMs);

  // Every byte the game wrote, in order.
  const std::string& written() const { return written_; }
  // available() polls so far, and whether the game closed the connection.
  int polls() const { return polls_; }
  bool closedByGame() const { return closedByGame_; }

 private:
  friend class ScriptedConnection;
  struct Event {
    bool byPoll;
    uint32_t at;                       // milliseconds after the connect, or a poll number
    bool close;
    std::string bytes;
    bool forever = false;
  };
  std::vector<Event> events_;
  std::string written_;
  size_t bytesPerMs_ = 0;              // 0: takes everything at once
  int polls_ = 0;
  bool closedByGame_ = false;
};

class ScriptedNetwork : public Network {
 public:
  // Waits advance `clock`'s time through its sleepMs().
  explicit ScriptedNetwork(Backend& clock) : clock_(clock) {}

  // The peer of the next connection attempt, to be scripted by the caller.
  // Attempts beyond the scripted peers are refused.
  ScriptedPeer& expectConnection();

  struct Attempt {
    uint32_t ip;
    int port;
  };
  // Every connection attempt, in order.
  const std::vector<Attempt>& attempts() const { return attempts_; }

  ConnectionPtr open(uint32_t ip, int port) override;

 private:
  Backend& clock_;
  std::vector<std::shared_ptr<ScriptedPeer>> peers_;
  size_t next_ = 0;
  std::vector<Attempt> attempts_;
};

}  // namespace media
