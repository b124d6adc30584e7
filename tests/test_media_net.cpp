// TCP client sockets against a tiny listener on the loopback interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "media/headless.h"
#include "media/media.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;  // 127.0.0.1

// Listens on a free loopback port and accepts one connection.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = 0;
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0) {
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }
  ~Listener() {
    if (peer_ >= 0) ::close(peer_);
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  int accept() {
    peer_ = ::accept(fd_, nullptr, nullptr);
    return peer_;
  }
  void send(const std::string& s) { ASSERT_EQ(::send(peer_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
  std::string recvExactly(size_t n) {
    std::string out;
    char buf[256];
    while (out.size() < n) {
      ssize_t r = ::recv(peer_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (r <= 0) break;
      out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  void abort() {
    linger l{1, 0};
    ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closePeer();
  }
  void closePeer() {
    ::close(peer_);
    peer_ = -1;
  }
  // A port on which nothing listens any more.
  int closeListener() {
    ::close(fd_);
    fd_ = -1;
    return port_;
  }

 private:
  int fd_ = -1, peer_ = -1, port_ = 0;
};

// Waits (briefly, in real time) until the socket reports `n` bytes.
bool waitForBytes(media::Media& m, int sock, int n) {
  for (int i = 0; i < 200; ++i) {
    if (m.socketReadAvail(sock) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(MediaSockets, TalksToALoopbackPeer) {
  media::Media m(media::makeHeadlessBackend());
  m.setEcho(false);
  Listener srv;
  ASSERT_NE(srv.port(), 0);
  int sock = m.createTcpSocket();
  ASSERT_NE(sock, 0);
  EXPECT_FALSE(m.socketConnected(sock));  // not connected yet
  ASSERT_TRUE(m.connectTcpSocket(sock, kLoopback, srv.port()));
  ASSERT_GE(srv.accept(), 0);
  EXPECT_TRUE(m.socketConnected(sock));
  EXPECT_EQ(m.socketRemoteIp(sock), kLoopback);
  EXPECT_EQ(media::dottedIP(m.socketRemoteIp(sock)), "127.0.0.1");

  media::StreamPtr s = m.createSocketStream(sock);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->writeBytes("!USR anna!&"));
  EXPECT_EQ(srv.recvExactly(11), "!USR anna!&");

  srv.send("hello\r\nworld");
  ASSERT_TRUE(waitForBytes(m, sock, 12));
  EXPECT_EQ(m.socketReadAvail(sock), 12);
  EXPECT_TRUE(m.socketConnected(sock));  // readable with bytes waiting
  EXPECT_EQ(media::readLine(s), "hello");
  EXPECT_EQ(m.readBytes(s, 3), "wor");
  EXPECT_EQ(s->readByte(), 'l');
  EXPECT_EQ(m.socketReadAvail(sock), 1);

  // The peer leaves: once the data is read the socket counts as closed.
  srv.closePeer();
  EXPECT_EQ(s->readByte(), 'd');
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !m.socketConnected(sock);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(s->writeBytes("x"));
  EXPECT_FALSE(s->ok());
  EXPECT_EQ(s->readByte(), -1);
  m.closeSocket(sock);
  EXPECT_FALSE(m.socketConnected(sock));
}

TEST(MediaSockets, ClosingTheStreamClosesTheSocket) {
  media::Media m(media::makeHeadlessBackend());
  Listener srv;
  int sock = m.createTcpSocket();
  ASSERT_TRUE(m.connectTcpSocket(sock, kLoopback, srv.port()));
  ASSERT_GE(srv.accept(), 0);
  media::StreamPtr s = m.createSocketStream(sock);
  media::closeStream(s);
  EXPECT_FALSE(m.socketConnected(sock));
  EXPECT_EQ(srv.recvExactly(1), "");  // the peer sees the end of the stream
  // A short read when the peer has gone gives what arrived, without hanging.
  int sock2 = m.createTcpSocket();
  Listener srv2;
  ASSERT_TRUE(m.connectTcpSocket(sock2, kLoopback, srv2.port()));
  ASSERT_GE(srv2.accept(), 0);
  srv2.send("ab");
  srv2.closePeer();
  EXPECT_EQ(m.readBytes(m.createSocketStream(sock2), 5), "ab");
}

TEST(MediaSockets, APeerResetClosesTheSocket) {
  media::Media m(media::makeHeadlessBackend());
  Listener srv;
  int sock = m.createTcpSocket();
  ASSERT_TRUE(m.connectTcpSocket(sock, kLoopback, srv.port()));
  ASSERT_GE(srv.accept(), 0);
  srv.abort();  // the peer resets the connection instead of closing it
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !m.socketConnected(sock);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(m.createSocketStream(sock), nullptr);  // the socket was closed
}

TEST(MediaSockets, FailedConnectionsReportFailure) {
  media::Media m(media::makeHeadlessBackend());
  int port;
  {
    Listener gone;
    port = gone.closeListener();
  }
  int sock = m.createTcpSocket();
  ASSERT_NE(sock, 0);
  EXPECT_FALSE(m.connectTcpSocket(sock, kLoopback, port));
  EXPECT_FALSE(m.socketConnected(sock));
  EXPECT_FALSE(m.connectTcpSocket(sock, kLoopback, 0));
  EXPECT_FALSE(m.connectTcpSocket(0, kLoopback, 2001));
  EXPECT_FALSE(m.connectTcpSocket(99, kLoopback, 2001));
  EXPECT_EQ(m.createSocketStream(99), nullptr);
  EXPECT_EQ(m.socketReadAvail(99), 0);
  m.closeSocket(sock);
  m.closeSocket(sock);  // twice is harmless
}

}  // namespace
