// A small blocking client of the game's protocol for the server's tests and
// tools, built on the same protocol code as the game: the handshake, commands,
// and replies read through the shared reply reader. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/protocol.h"

namespace servertest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each connection is a descriptor, and many tests hold more than the usual
// soft limit of 1024.
inline void raiseDescriptorLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

// A plain TCP connection to 127.0.0.1:port, or -1; from another loopback
// address (127.0.0.2, ...) if `from` names one.
inline int connectLoopback(int port, int receiveBuffer = 0, const char* from = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Reply {
  std::string answer;               // "Success", "Fail", ...
  std::vector<std::string> items;   // items of the messages before the answer
  bool ok() const { return answer == protocol::success; }
};

class TestClient {
 public:
  TestClient() = default;
  explicit TestClient(int port, int receiveBuffer = 0, const char* from = nullptr) {
    connect(port, receiveBuffer, from);
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  TestClient(TestClient&& o) noexcept : fd_(o.fd_), reader_(std::move(o.reader_)) { o.fd_ = -1; }
  ~TestClient() { disconnect(); }

  bool connect(int port, int receiveBuffer = 0, const char* from = nullptr) {
    disconnect();
    fd_ = connectLoopback(port, receiveBuffer, from);
    return fd_ >= 0;
  }
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  // Hands the socket over to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool connected() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Exactly n bytes, or fewer if the server closes or `timeout` passes.
  std::string receive(std::size_t n, std::chrono::milliseconds timeout = 20s) {
    std::string out;
    auto until = Clock::now() + timeout;
    char buf[4096];
    while (out.size() < n && waitReadable(until)) {
      ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }

  // The whole handshake as the game does it; true when the server confirms.
  bool handshake() {
    if (!send(protocol::encipheredGreeting())) return false;
    std::string key = receive(protocol::connectionKeyLength);
    if (key.size() != protocol::connectionKeyLength) return false;
    connectionKey_ = protocol::encipherConnectionKey(key);
    if (!send(protocol::encipheredVersion(connectionKey_))) return false;
    std::string confirmation = receive(protocol::confirmation.size());
    return protocol::cipherText(confirmation, connectionKey_) == protocol::confirmation;
  }
  const std::string& connectionKey() const { return connectionKey_; }

  // Reads until an answer completes; nothing when the server closes first or
  // `timeout` passes.
  std::optional<Reply> reply(std::chrono::milliseconds timeout = 20s) {
    auto until = Clock::now() + timeout;
    for (;;) {
      while (pos_ < buffered_.size()) {
        auto done = reader_.feed(static_cast<unsigned char>(buffered_[pos_++]));
        if (done == protocol::ReplyReader::Completed::Answer) return Reply{reader_.answer(), reader_.takeItems()};
      }
      buffered_.clear();
      pos_ = 0;
      if (!waitReadable(until)) return std::nullopt;
      char buf[8192];
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
      buffered_.assign(buf, static_cast<size_t>(r));
    }
  }

  std::optional<Reply> command(std::string_view text, std::chrono::milliseconds timeout = 20s) {
    if (!send(text)) return std::nullopt;
    return reply(timeout);
  }

  // True once the server has closed the connection (end of data or a reset);
  // anything it sends before that is dropped.
  bool waitClosed(std::chrono::milliseconds timeout = 20s) {
    auto until = Clock::now() + timeout;
    char buf[4096];
    while (waitReadable(until)) {
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
  }

  // Readable now (data or end of data), without waiting.
  bool readableNow() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  bool waitReadable(Clock::time_point until) const {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left < 0) left = 0;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r > 0) return true;
      if (r == 0 || errno != EINTR) return false;
    }
  }

  int fd_ = -1;
  std::string connectionKey_;
  protocol::ReplyReader reader_;
  std::string buffered_;
  std::size_t pos_ = 0;
};

// A connected client that has finished the handshake.
inline TestClient authorizedClient(int port, const char* from = nullptr) {
  TestClient c(port, 0, from);
  if (!c.connected() || !c.handshake()) c.disconnect();
  return c;
}

}  // namespace servertest
