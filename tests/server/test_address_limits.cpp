// One address against the rest: the limit of connections per address, the
// idle limit that shrinks as the server fills, and a load balancer's PROXY
// protocol header, so that the limits and the log see the players' own
// addresses. The whole of 127.0.0.0/8 is loopback: 127.0.0.1 plays the
// attacker or the balancer, 127.0.0.2 the player.
#include "server_fixture.h"

namespace {

using namespace servertest;
using protocol::downloadCommand;

TEST(AddressLimits, OneAddressHoldingEveryPlaceLocksNoPlayerOut) {
  TempDir dir;
  ServerProcess server(dir.file("scores.db"), {"--max-connections", "64", "--http", "0"});
  ASSERT_TRUE(server.started()) << server.log();
  // Every place asked for from one address, each handshake finished, then idle.
  std::vector<TestClient> attacker;
  for (int i = 0; i < 64; ++i) attacker.push_back(authorizedClient(server.port()));
  int held = 0;
  for (const TestClient& c : attacker) held += c.connected() ? 1 : 0;
  // A player from another address: a handshake and a download, ten times.
  int through = 0;
  for (int i = 0; i < 10; ++i) {
    TestClient player = authorizedClient(server.port(), "127.0.0.2");
    if (player.connected() && answer(player, downloadCommand("x")) == "Success") ++through;
  }
  RecordProperty("attacker_held", held);
  RecordProperty("player_tries_through", through);
  EXPECT_EQ(through, 10) << "of 10 tries";
  EXPECT_EQ(held, 32);  // the default limit per address
  auto m = scrape(server.httpPort());
  EXPECT_EQ(m[R"(shardfall_connections_refused_total{reason="too_many_from_address"})"], 32);
  EXPECT_EQ(m[R"(shardfall_connections_refused_total{reason="too_many_connections"})"], 0);
  // The refusals are counted, not each written: one line so far. The log
  // is read from the server's pipe on a thread of its own: wait for the
  // line before counting.
  EXPECT_TRUE(server.waitForLog("reason=too-many-from-address")) << server.log();
  EXPECT_EQ(server.count("reason=too-many-from-address"), 1u) << server.log();
}

TEST(AddressLimits, TheIdleLimitShrinksAsTheServerFills) {
  TempDir dir;
  ServerProcess server(dir.file("scores.db"),
                       {"--max-connections", "20", "--max-per-address", "100", "--busy-idle-timeout", "300"});
  ASSERT_TRUE(server.started()) << server.log();
  // Eight idle players on a server less than half full keep their places
  // (the idle limit is ten minutes)...
  std::vector<TestClient> early, crowd;
  for (int i = 0; i < 8; ++i) early.push_back(authorizedClient(server.port()));
  for (TestClient& c : early) EXPECT_EQ(answer(c, downloadCommand("x")), "Success");
  EXPECT_EQ(server.count("reason=idle-timeout"), 0u);
  // ...until the server fills: then the limit falls towards 300 ms, and
  // those idle longest go first.
  for (int i = 0; i < 12; ++i) crowd.push_back(authorizedClient(server.port()));
  for (TestClient& c : early) EXPECT_TRUE(c.waitClosed(10s));
  EXPECT_TRUE(server.waitForLog("reason=idle-timeout", 8));
  TestClient late = authorizedClient(server.port());
  ASSERT_TRUE(late.connected());
  EXPECT_EQ(answer(late, downloadCommand("x")), "Success");
}

// A version 2 header: PROXY over TCP/IPv4 from a.b.c.d:port to
// 127.0.0.1:2001, or LOCAL (the balancer's own check).
std::string proxyV2(std::array<unsigned char, 4> from, int port, bool local = false) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += static_cast<char>(local ? 0x20 : 0x21);
  h += static_cast<char>(0x11);
  h += std::string("\0\x0c", 2);
  for (unsigned char b : from) h += static_cast<char>(b);
  h += std::string("\x7f\0\0\x01", 4);
  h += static_cast<char>(port >> 8);
  h += static_cast<char>(port & 255);
  h += std::string("\x07\xd1", 2);
  return h;
}

TEST(AddressLimits, APROXYHeaderIsBelievedFromATrustedBalancerOnly) {
  TempDir dir;
  ServerProcess server(dir.file("scores.db"), {"--trust-proxy", "127.0.0.2/32", "--max-per-address", "2",
                                               "--summary-interval", "2000"});
  ASSERT_TRUE(server.started()) << server.log();
  struct Case {
    const char* from;
    std::string header;
    bool served;
    std::string logged;
  };
  const Case cases[] = {
      {"127.0.0.2", "PROXY TCP4 198.51.100.7 127.0.0.1 40000 2001\r\n", true, "peer=198.51.100.7:40000 via=127.0.0.2:"},
      {"127.0.0.2", proxyV2({203, 0, 113, 9}, 40001), true, "peer=203.0.113.9:40001 via=127.0.0.2:"},
      {"127.0.0.2", proxyV2({203, 0, 113, 9}, 40002), true, "peer=203.0.113.9:40002 via"},
      // Two places per address: the player behind the balancer has both.
      {"127.0.0.2", proxyV2({203, 0, 113, 9}, 40003), false, "refuse peer=203.0.113.9:40003 reason=too-many-from-address"},
      {"127.0.0.2", proxyV2({203, 0, 113, 9}, 40004), false, "refuse peer=203.0.113.9 reason=too-many-from-address repeated=1"},
      {"127.0.0.2", proxyV2({0, 0, 0, 0}, 0, true), true, "peer=127.0.0.2:"},
      // IPv6 addresses count by their /64, what one subscriber is given.
      {"127.0.0.2", "PROXY TCP6 2001:db8::1 ::1 40010 2001\r\n", true, "peer=[2001:db8::1]:40010 via"},
      {"127.0.0.2", "PROXY TCP6 2001:db8::2:3 ::1 40011 2001\r\n", true, "peer=[2001:db8::2:3]:40011 via"},
      {"127.0.0.2", "PROXY TCP6 2001:db8::4 ::1 40012 2001\r\n", false, "refuse peer=[2001:db8::4]:40012"},
      {"127.0.0.2", "PROXY TCP6 2001:db8:0:1::4 ::1 40013 2001\r\n", true, "peer=[2001:db8:0:1::4]:40013 via"},
      {"127.0.0.2", "PROXY TCP4 198.51.100.7 127.0.0.1 99999 2001\r\n", false, "reason=bad-proxy-header"},
      {"127.0.0.2", "", false, "reason=bad-proxy-header"},  // a balancer must send one
      // From anyone else a header is just a wrong greeting, and the log
      // names the real sender.
      {"127.0.0.1", "PROXY TCP4 198.51.100.8 127.0.0.1 40005 2001\r\n", false, "reason=bad-greeting"},
      {"127.0.0.1", proxyV2({198, 51, 100, 8}, 40006), false, "reason=bad-greeting"},
  };
  std::vector<TestClient> open;
  std::map<std::string, std::size_t> seen;
  for (const Case& k : cases) {
    TestClient c(server.port(), 0, k.from);
    ASSERT_TRUE(c.connected());
    // The header in two pieces, the second with the greeting.
    std::size_t half = k.header.size() / 2;
    ASSERT_TRUE(c.send(k.header.substr(0, half)));
    ASSERT_TRUE(c.send(k.header.substr(half)));
    bool served = c.handshake() && answer(c, downloadCommand("x")) == "Success";
    EXPECT_EQ(served, k.served) << k.logged;
    EXPECT_TRUE(server.waitForLog(k.logged, ++seen[k.logged], 10s)) << k.logged << "\n" << server.log();
    if (served) open.push_back(std::move(c));
  }
  EXPECT_EQ(server.count(" peer=127.0.0.1:"), 2u) << server.log();
  EXPECT_EQ(server.count("198.51.100.8"), 0u) << "an untrusted header was believed\n" << server.log();
}

}  // namespace
