// The network seam: every TCP connection the game makes goes through a
// Network, which Media holds (Media::network(), Media::setNetwork()). The
// real one speaks TCP (makeTcpNetwork); a test gives Media a scripted one
// (scripted_network.h) that decides which bytes are waiting at each poll,
// whatever the backend. Nothing here ever waits longer than the time it is
// given, so no socket can hold the frame for ever; the game itself opens its
// connections with open() and polls them, so it never waits at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "media/media.h"

namespace media {

// Where a connection being opened stands.
enum class Link {
  Connecting,   // the peer has not answered yet
  Open,         // connected: bytes can go both ways
  Failed,       // refused, unreachable, or closed
};

// What a bounded wait for the next byte found.
enum class Wait {
  Ready,      // a byte is waiting
  Closed,     // nothing is waiting and nothing will come: the peer (or the game) closed
  TimedOut,   // the time ran out first
};

// One TCP connection of the game's (client side).
class Connection {
 public:
  virtual ~Connection() = default;

  // Where the opening stands, found out without waiting.
  virtual Link link() = 0;
  // Waits at most `ms` for the opening to end; true once open.
  virtual bool waitForLink(uint32_t ms) = 0;

  // Bytes that can be read now without waiting: the "bytes waiting" poll.
  virtual int available() = 0;
  // The next waiting byte, or -1 when none is waiting. Never waits.
  virtual int readByte() = 0;
  // Waits at most `ms` milliseconds for a byte to be waiting or for the
  // peer's close; at once when one of them is already the case.
  virtual Wait waitForByte(uint32_t ms) = 0;
  // Writes every byte (one byte per character); false once the connection
  // is gone or the peer has not taken the bytes within a few seconds.
  virtual bool write(std::string_view bytes) = 0;
  // Never waits: hands the socket as many leading bytes as it takes now
  // and returns how many (0 while its buffer is full), or -1 once the
  // connection is gone. The game sends a large body this way, the rest on
  // the next frames, so a slow peer cannot hold a frame.
  virtual long writeSome(std::string_view bytes) = 0;
  // Still connected as the game counts it: true while nothing can be read
  // or bytes are waiting. Readable with nothing waiting means the peer has
  // gone (closed or reset): the connection is then closed here and the
  // answer is false.
  virtual bool stillConnected() = 0;
  // The peer's IPv4 address, first dotted number in the top byte; 0 once
  // the connection is closed.
  virtual uint32_t peerIp() = 0;
  // Closes the connection; reads then find nothing and writes fail.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // Exactly n bytes, waiting at most `ms` milliseconds in all; false when
  // the peer closed or the time ran out first (`out` holds what arrived).
  bool readExactly(size_t n, uint32_t ms, std::string& out);

 protected:
  // The clock that bounds the waits, in milliseconds.
  virtual uint32_t nowMs() = 0;
};
using ConnectionPtr = std::shared_ptr<Connection>;

class Network {
 public:
  virtual ~Network() = default;
  // Starts opening a connection to ip:port (IPv4, first dotted number in
  // the top byte) and returns at once: the connection's link() tells when
  // it is open or has failed. Null when it fails at once (no such port, or
  // refused before the call returns).
  virtual ConnectionPtr open(uint32_t ip, int port) = 0;
  // open() and a wait for the outcome: a refused or unreachable peer fails
  // at once, a peer that never answers (a host that drops the packets)
  // after timeoutMs; null on failure. For tools and tests: it holds the
  // caller for up to timeoutMs.
  ConnectionPtr connect(uint32_t ip, int port, uint32_t timeoutMs);
};

// TCP over the operating system's sockets.
std::unique_ptr<Network> makeTcpNetwork();

// The IPv4 address of a host name, looked up once (the system's resolver:
// /etc/hosts, DNS). False with a message for the player when there is none.
bool resolveIPv4(const std::string& host, uint32_t& ip, std::string& error);

// A byte stream over a connection: readByte() gives the next waiting byte
// (-1 when none is waiting, it never waits), eof() is true once nothing is
// waiting and the peer has closed, writeBytes() writes, and closing the
// stream closes the connection.
StreamPtr connectionStream(const ConnectionPtr& c);

}  // namespace media
