// The network seam: the real TCP connections against a tiny listener on the
// loopback interface, and the scripted network that tests of online code
// use instead.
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
#include <vector>

#include "media/headless.h"
#include "media/media.h"
#include "media/network.h"
#include "media/scripted_network.h"
#include "media_fixture.h"

namespace {

using media::Wait;

constexpr uint32_t kLoopback = 0x7F000001u;  // 127.0.0.1
constexpr uint32_t kGenerous = 10000;        // a bound no healthy loopback wait comes near

// Listens on a free loopback port and accepts connections.
class Listener {
 public:
  explicit Listener(int backlog = 4) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, backlog) == 0) {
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

// A connection of the game's to the listener, accepted on the listener's side.
media::ConnectionPtr connectTo(media::Media& m, Listener& srv) {
  media::ConnectionPtr c = m.network().connect(kLoopback, srv.port(), kGenerous);
  if (c) {
    EXPECT_GE(srv.accept(), 0);
  }
  return c;
}

// Waits (in real time, boundedly) until the connection reports n bytes.
bool waitForBytes(media::Connection& c, int n) {
  for (int i = 0; i < 400 && c.available() < n; ++i) c.waitForByte(25);
  return c.available() >= n;
}

// Waits (boundedly) until the connection no longer counts as connected.
bool waitUntilGone(media::Connection& c) {
  for (int i = 0; i < 400; ++i) {
    if (!c.stillConnected()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// ---------------------------------------------------------------- real TCP

TEST(TcpNetwork, TalksToALoopbackPeer) {
  media::Media m(media::makeHeadlessBackend());   // a headless game still has the real network
  Listener srv;
  ASSERT_NE(srv.port(), 0);
  media::ConnectionPtr c = connectTo(m, srv);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->stillConnected());
  EXPECT_EQ(c->available(), 0);
  EXPECT_EQ(c->readByte(), -1);                   // nothing waiting: it does not wait
  EXPECT_EQ(media::dottedIP(c->peerIp()), "127.0.0.1");

  media::StreamPtr s = media::connectionStream(c);
  EXPECT_TRUE(s->writeBytes("!USR anna!&"));
  EXPECT_EQ(srv.recvExactly(11), "!USR anna!&");

  srv.send("hello\r\nworld");
  ASSERT_TRUE(waitForBytes(*c, 12));
  EXPECT_EQ(c->available(), 12);
  EXPECT_TRUE(c->stillConnected());               // readable with bytes waiting
  EXPECT_EQ(media::readLine(s), "hello");
  std::string three;
  EXPECT_TRUE(c->readExactly(3, kGenerous, three));
  EXPECT_EQ(three, "wor");
  EXPECT_EQ(s->readByte(), 'l');
  EXPECT_EQ(c->available(), 1);

  // The peer leaves: once the data is read the connection counts as closed.
  srv.closePeer();
  EXPECT_EQ(c->waitForByte(kGenerous), Wait::Ready);
  EXPECT_EQ(c->readByte(), 'd');
  EXPECT_EQ(c->waitForByte(kGenerous), Wait::Closed);
  EXPECT_TRUE(s->eof());
  EXPECT_TRUE(waitUntilGone(*c));
  EXPECT_FALSE(c->isOpen());
  EXPECT_FALSE(s->writeBytes("x"));
  EXPECT_FALSE(s->ok());
  EXPECT_EQ(c->readByte(), -1);
  EXPECT_EQ(c->peerIp(), 0u);
}

// A peer that does not read: writeSome() hands the socket what it holds and
// comes back at once with the count, then 0 while the buffers are full; the
// peer reading makes room again, and a peer that reset the connection
// fails it.
TEST(TcpNetwork, WriteSomeTakesWhatTheSocketTakesNowAndNeverWaits) {
  media::Media m(media::makeHeadlessBackend());
  Listener srv;
  media::ConnectionPtr c = connectTo(m, srv);
  ASSERT_TRUE(c);
  const std::string body(32 << 20, 'r');   // far beyond what both sides buffer
  std::string_view rest = body;
  long n = 1;
  for (int i = 0; i < 1000 && n > 0; ++i) {
    n = c->writeSome(rest);
    if (n > 0) rest.remove_prefix(static_cast<size_t>(n));
  }
  ASSERT_EQ(n, 0);                         // full: nothing taken, and no wait
  const size_t taken = body.size() - rest.size();
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(srv.recvExactly(taken), body.substr(0, taken));
  for (int i = 0; i < 400 && (n = c->writeSome(rest)) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(n, 0);                         // room again
  srv.abort();
  for (int i = 0; i < 400 && (n = c->writeSome(rest)) >= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(n, -1);
}

TEST(TcpNetwork, BoundedReadsGiveUpWithWhatArrived) {
  media::Media m(media::makeHeadlessBackend());
  Listener srv;
  media::ConnectionPtr c = connectTo(m, srv);
  ASSERT_TRUE(c);
  srv.send("ab");
  // A silent peer: the fixed-length read ends when its time is up.
  std::string got;
  EXPECT_FALSE(c->readExactly(5, 100, got));
  EXPECT_EQ(got, "ab");
  EXPECT_EQ(c->waitForByte(20), Wait::TimedOut);
  EXPECT_TRUE(c->stillConnected());
  // A peer that closes: the read ends at the close, long before its limit.
  srv.send("cd");
  srv.closePeer();
  EXPECT_FALSE(c->readExactly(5, kGenerous, got));
  EXPECT_EQ(got, "cd");
}

TEST(TcpNetwork, ClosingTheStreamClosesTheConnection) {
  media::Media m(media::makeHeadlessBackend());
  Listener srv;
  media::ConnectionPtr c = connectTo(m, srv);
  ASSERT_TRUE(c);
  media::closeStream(media::connectionStream(c));
  EXPECT_FALSE(c->isOpen());
  EXPECT_FALSE(c->stillConnected());
  EXPECT_EQ(srv.recvExactly(1), "");  // the peer sees the end of the stream
}

TEST(TcpNetwork, APeerResetClosesTheConnection) {
  media::Media m(media::makeHeadlessBackend());
  Listener srv;
  media::ConnectionPtr c = connectTo(m, srv);
  ASSERT_TRUE(c);
  srv.abort();  // the peer resets the connection instead of closing it
  EXPECT_TRUE(waitUntilGone(*c));
  EXPECT_FALSE(c->isOpen());
}

TEST(TcpNetwork, FailedConnectionsReportFailure) {
  media::Media m(media::makeHeadlessBackend());
  int port;
  {
    Listener gone;
    port = gone.closeListener();
  }
  EXPECT_FALSE(m.network().connect(kLoopback, port, kGenerous));   // refused: at once
  EXPECT_FALSE(m.network().connect(kLoopback, 0, kGenerous));
  EXPECT_FALSE(m.network().connect(kLoopback, 70000, kGenerous));
}

// A peer that never answers the connect (its host drops the packets): the
// attempt fails when its time is up instead of after the system's minutes.
// A listener whose queue is full and never accepts gets the kernel to drop
// further connection requests.
TEST(TcpNetwork, ConnectToASilentPeerEndsAtItsTimeLimit) {
  media::Media m(media::makeHeadlessBackend());
  Listener full(0);
  std::vector<media::ConnectionPtr> queued;
  media::ConnectionPtr last;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 16; ++i) {
    last = m.network().connect(kLoopback, full.port(), 200);
    if (!last) break;
    queued.push_back(last);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(last) << "the listener's queue never filled";
  EXPECT_LT(seconds, 16 * 0.2 + 5);   // no attempt ran much beyond its limit
}

// open() returns at once whatever the peer does: the game polls link()
// each frame instead of waiting for a peer that drops its packets.
TEST(TcpNetwork, OpeningNeverWaitsForThePeer) {
  media::Media m(media::makeHeadlessBackend());
  Listener full(0);
  std::vector<media::ConnectionPtr> opened;
  media::Link last = media::Link::Open;
  double longest = 0;
  for (int i = 0; i < 16 && last != media::Link::Connecting; ++i) {
    const auto start = std::chrono::steady_clock::now();
    media::ConnectionPtr c = m.network().open(kLoopback, full.port());
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(c);
    // A queued connection opens within a moment; one the kernel drops does not.
    last = c->waitForLink(200) ? media::Link::Open : c->link();
    opened.push_back(c);
  }
  EXPECT_EQ(last, media::Link::Connecting) << "the listener's queue never filled";
  EXPECT_LT(longest, 0.1);
  EXPECT_TRUE(opened.front()->write("x"));
}

// ---------------------------------------------------------------- scripted

class ScriptedNet : public HeadlessMediaTest {
 protected:
  void SetUp() override {
    HeadlessMediaTest::SetUp();
    auto n = std::make_unique<media::ScriptedNetwork>(*hb);
    net = n.get();
    m->setNetwork(std::move(n));
  }
  media::ScriptedNetwork* net = nullptr;
};

// An answer that pauses after its third byte: what a client polling for
// bytes sees, with the clock moving only while it waits.
TEST_F(ScriptedNet, BytesArriveWhenTheScriptSays) {
  media::ScriptedPeer& peer = net->expectConnection();
  peer.sendAfter(0, "@Su").sendAfter(500, "ccess&");
  const uint32_t t0 = m->millisecs();
  media::ConnectionPtr c = m->network().connect(kLoopback, 2001, 3000);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->available(), 3);
  EXPECT_EQ(c->readByte(), '@');
  EXPECT_EQ(c->readByte(), 'S');
  EXPECT_EQ(c->readByte(), 'u');
  EXPECT_EQ(c->available(), 0);
  EXPECT_EQ(c->readByte(), -1);
  EXPECT_EQ(c->waitForByte(50), Wait::TimedOut);
  EXPECT_EQ(m->millisecs() - t0, 50u);
  EXPECT_EQ(c->waitForByte(1000), Wait::Ready);
  EXPECT_EQ(m->millisecs() - t0, 500u);        // woke when the bytes came, not at the limit
  std::string rest;
  EXPECT_TRUE(c->readExactly(6, 100, rest));
  EXPECT_EQ(rest, "ccess&");
  EXPECT_EQ(peer.polls(), 2);
}

TEST_F(ScriptedNet, BytesAndCloseCanComeAtAGivenPoll) {
  media::ScriptedPeer& peer = net->expectConnection();
  peer.sendAtPoll(3, "!a!b!&").closeAtPoll(4);
  media::ConnectionPtr c = m->network().connect(kLoopback, 2001, 3000);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->available(), 0);
  EXPECT_EQ(c->waitForByte(100), Wait::TimedOut);   // waiting does not poll
  EXPECT_EQ(c->available(), 0);
  EXPECT_EQ(c->available(), 6);
  EXPECT_EQ(c->available(), 6);                     // closed now, the bytes stay readable
  EXPECT_TRUE(c->stillConnected());
  std::string all;
  EXPECT_TRUE(c->readExactly(6, 0, all));
  EXPECT_EQ(all, "!a!b!&");
  EXPECT_EQ(c->waitForByte(100), Wait::Closed);
  EXPECT_FALSE(c->stillConnected());               // readable and empty: gone
  EXPECT_FALSE(c->isOpen());
  EXPECT_TRUE(peer.closedByGame());
}

// A handshake read that comes up short ends at its limit, on the virtual
// clock; one whose peer closes ends at the close.
TEST_F(ScriptedNet, ShortFixedLengthReadsFail) {
  net->expectConnection().sendAfter(10, std::string(20, 'k'));
  net->expectConnection().sendAfter(10, std::string(20, 'k')).closeAfter(100);
  const uint32_t t0 = m->millisecs();
  media::ConnectionPtr silent = m->network().connect(kLoopback, 2001, 3000);
  std::string got;
  EXPECT_FALSE(silent->readExactly(40, 5000, got));
  EXPECT_EQ(got.size(), 20u);
  EXPECT_EQ(m->millisecs() - t0, 5000u);
  const uint32_t t1 = m->millisecs();
  media::ConnectionPtr closing = m->network().connect(kLoopback, 2001, 3000);
  EXPECT_FALSE(closing->readExactly(40, 5000, got));
  EXPECT_EQ(got.size(), 20u);
  EXPECT_EQ(m->millisecs() - t1, 100u);
}

TEST_F(ScriptedNet, ConnectOutcomesAndWhatTheGameWrote) {
  net->expectConnection().connect = media::ScriptedPeer::Connect::Refuse;
  net->expectConnection().connect = media::ScriptedPeer::Connect::Silent;
  media::ScriptedPeer& peer = net->expectConnection();
  peer.ip = 0x01020304;
  peer.closeAfter(1000);
  const uint32_t t0 = m->millisecs();
  EXPECT_FALSE(m->network().connect(0x01020304, 2001, 3000));
  EXPECT_EQ(m->millisecs(), t0);                    // refused at once
  EXPECT_FALSE(m->network().connect(0x01020304, 2001, 3000));
  EXPECT_EQ(m->millisecs() - t0, 3000u);            // a silent host takes the whole limit
  media::ConnectionPtr c = m->network().connect(0x01020304, 2001, 3000);
  ASSERT_TRUE(c);
  EXPECT_EQ(media::dottedIP(c->peerIp()), "1.2.3.4");
  EXPECT_TRUE(c->write("Excad"));
  EXPECT_TRUE(media::connectionStream(c)->writeBytes("!&"));
  EXPECT_EQ(peer.written(), "Excad!&");
  hb->advance(1000);
  EXPECT_FALSE(c->write("late"));                   // the peer has gone
  EXPECT_EQ(peer.written(), "Excad!&");
  EXPECT_FALSE(c->stillConnected());
  EXPECT_FALSE(m->network().connect(0x01020304, 2001, 3000));   // nobody scripted: refused
  ASSERT_EQ(net->attempts().size(), 4u);
  EXPECT_EQ(net->attempts()[3].port, 2001);
}

}  // namespace
