// The real network: TCP client connections over the operating system's
// sockets. Every descriptor is non-blocking; every wait is a poll() with a
// time limit.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "media/network.h"

namespace media {

namespace {

// How long a write may wait for the peer to take its bytes.
constexpr uint32_t kWriteTimeoutMs = 5000;

uint32_t steadyMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// poll() on one descriptor for at most `ms`, resumed after signals with the
// time that is left; the poll result.
int pollFor(int fd, short events, uint32_t ms) {
  const uint32_t start = steadyMs();
  for (;;) {
    const uint32_t spent = steadyMs() - start;
    const int left = spent >= ms ? 0 : static_cast<int>(ms - spent);
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, left);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// Bytes the kernel holds for reading.
int pendingBytes(int fd) {
  int n = 0;
  if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return n;
}

class TcpConnection : public Connection {
 public:
  TcpConnection(int fd, Link link) : fd_(fd), link_(link) {}
  ~TcpConnection() override { close(); }

  Link link() override {
    if (link_ == Link::Connecting) settle(0);
    return link_;
  }

  bool waitForLink(uint32_t ms) override {
    if (link_ == Link::Connecting) settle(ms);
    return link_ == Link::Open;
  }

  int available() override {
    if (fd_ < 0) return 0;
    return buffered() + pendingBytes(fd_);
  }

  int readByte() override {
    if (pos_ >= buf_.size()) fill();
    if (pos_ >= buf_.size()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  Wait waitForByte(uint32_t ms) override {
    if (buffered() > 0) return Wait::Ready;
    if (fd_ < 0) return Wait::Closed;
    if (pendingBytes(fd_) > 0) return Wait::Ready;
    const int r = pollFor(fd_, POLLIN, ms);
    if (r <= 0) return Wait::TimedOut;
    // Readable with nothing to read: the peer has closed or reset.
    return pendingBytes(fd_) > 0 ? Wait::Ready : Wait::Closed;
  }

  bool write(std::string_view bytes) override {
    size_t done = 0;
    const uint32_t start = steadyMs();
    while (done < bytes.size()) {
      if (fd_ < 0) return false;
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const uint32_t spent = steadyMs() - start;
        if (spent < kWriteTimeoutMs && pollFor(fd_, POLLOUT, kWriteTimeoutMs - spent) > 0) continue;
      }
      return false;
    }
    return true;
  }

  long writeSome(std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      if (fd_ < 0) return -1;
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return -1;
    }
    return static_cast<long>(done);
  }

  bool stillConnected() override {
    if (fd_ < 0) return false;
    if (buffered() > 0) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return true;   // nothing to read: still there
    if (pendingBytes(fd_) > 0) return true;   // data waiting
    close();                                  // readable and empty: the peer has gone
    return false;
  }

  uint32_t peerIp() override {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return 0;
    return ntohl(peer.sin_addr.s_addr);
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (link_ == Link::Connecting) link_ = Link::Failed;
    buf_.clear();
    pos_ = 0;
  }

  bool isOpen() const override { return fd_ >= 0; }

 protected:
  uint32_t nowMs() override { return steadyMs(); }

 private:
  int buffered() const { return static_cast<int>(buf_.size() - pos_); }

  // A connect under way has ended when the socket turns writable (within
  // `ms`); its error code then tells open from refused.
  void settle(uint32_t ms) {
    if (fd_ < 0) {
      link_ = Link::Failed;
      return;
    }
    if (pollFor(fd_, POLLOUT, ms) <= 0) return;   // still connecting
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close();
      link_ = Link::Failed;
      return;
    }
    opened();
  }

  void opened() {
    link_ = Link::Open;
    int one = 1;  // the protocol sends small messages and waits for answers
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }

  // Takes what the kernel holds (up to a chunk) into the buffer.
  void fill() {
    if (fd_ < 0) return;
    if (pos_ >= buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) buf_.append(chunk, static_cast<size_t>(n));
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  }

  int fd_;
  Link link_;
  std::string buf_;
  size_t pos_ = 0;
};

class TcpNetwork : public Network {
 public:
  ConnectionPtr open(uint32_t ip, int port) override {
    if (port <= 0 || port > 65535) return nullptr;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    // Closes fd on every failure below.
    auto c = std::make_shared<TcpConnection>(fd, Link::Connecting);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(ip);
    // Interrupted, the connect goes on in the background as one in progress does.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS &&
        errno != EINTR)
      return nullptr;
    c->link();   // a loopback peer has often answered already
    return c;
  }
};

}  // namespace

std::unique_ptr<Network> makeTcpNetwork() { return std::make_unique<TcpNetwork>(); }

bool resolveIPv4(const std::string& host, uint32_t& ip, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (r != 0 || !found) {
    error = "cannot find the host '" + host + "': " + (r != 0 ? ::gai_strerror(r) : "no IPv4 address");
    return false;
  }
  ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return true;
}

}  // namespace media
