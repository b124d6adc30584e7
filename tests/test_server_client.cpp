// The connection to the game server over a scripted network: connecting and
// the handshake, requests and their answers, the receiver's framing, and the
// bounds on every wait and on what a server can make the game hold. The
// frames go on throughout: no frame is held up by the server.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "online_fixture.h"

using online_test::OnlineTest;
using media::ScriptedPeer;

namespace {

// An answer that never ends: "@" and then one byte every 40 ms, for `ms`
// after `from`.
void trickle(ScriptedPeer& peer, uint32_t from, uint32_t ms) {
  peer.sendAfter(from, "@");
  for (uint32_t t = 40; t <= ms; t += 40) peer.sendAfter(from + t, "a");
}

int countPrefix(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

}  // namespace

TEST(ParseDottedIp, ReadsFourNumbersMostSignificantFirst) {
  EXPECT_EQ(parseDottedIp("1.2.3.4"), 0x01020304u);
  EXPECT_EQ(parseDottedIp("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(parseDottedIp("255.255.255.255"), 0xFFFFFFFFu);
  // Anything else is no address at all.
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.0.0.1", "1.2.3.4x", "1..3.4", " 1.2.3.4", "localhost", "1.2.3.0004"})
    EXPECT_EQ(parseDottedIp(bad), 0u) << bad;
}

TEST(LoggableCommand, HidesAPasswordOrTokenWhateverItHolds) {
  struct Case {
    std::string command, logged;
  };
  const Case cases[] = {
      {protocol::createAccountCommand("Ann", "pw"), "!USRAnn,********!&"},
      // Length is hidden too; commas and a terminator inside the password
      // belong to it (the name cannot hold a comma).
      {protocol::createAccountCommand("Ann", std::string(100, 'x')), "!USRAnn,********!&"},
      {protocol::createAccountCommand("Ann", "a,b!&c,"), "!USRAnn,********!&"},
      {"!USRAnn,pw", "!USRAnn,********"},
      // No comma: no telling the name from a password, so neither is shown.
      {"!USRAnnpw!&", "!USR********!&"},
      // A login's password the same; a session token is a secret whole.
      {protocol::loginCommand("Ann", "a,b!&c,"), "!LOGAnn,********!&"},
      {protocol::logoutCommand(std::string(64, 'a')), "!OUT********!&"},
      {protocol::sessionCommand(std::string(64, 'a')), "!WHO********!&"},
      // Other commands carry nothing secret.
      {protocol::downloadCommand("000001"), "!GET000001!&"},
      {protocol::uploadCommand("000001", "Ann", 12.5, 3), "!PUT000001,Ann,12.5000000,3!&"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(protocol::loggableCommand(c.command), c.logged) << c.command;
}

// ---------------------------------------------------------------- requests

TEST_F(OnlineTest, ARequestConnectsShakesHandsAndIsAnswered) {
  std::string table;
  protocol::appendItemMessage(table, {"1,Ann,9.50000000", "2,Bo,12.0000000"});
  protocol::appendAnswer(table, "Success");
  ScriptedPeer& peer = handshakingPeer().sendAfter(100, table).sendAfter(300, "@Fail&");
  const ServerRequestPtr get = client().request("!GET000001!&");
  EXPECT_TRUE(get->waiting());
  EXPECT_TRUE(net->attempts().empty());  // nothing happens until the frame's step
  ASSERT_TRUE(stepUntilEnded(get));
  EXPECT_EQ(get->state, ServerRequest::Done);
  EXPECT_TRUE(get->succeeded());
  EXPECT_EQ(get->items, (std::vector<std::string>{"1,Ann,9.50000000", "2,Bo,12.0000000"}));
  EXPECT_EQ(client().connectionKey, online_test::kKey);
  ASSERT_EQ(net->attempts().size(), 1u);
  EXPECT_EQ(net->attempts()[0].ip, 0x7F000001u);
  EXPECT_EQ(net->attempts()[0].port, 2001);

  // The connection stays for the next request; its answer is its own.
  const ServerRequestPtr put = client().request("!PUT000001,Ann,9.50000000,5!&");
  ASSERT_TRUE(stepUntilEnded(put));
  EXPECT_EQ(put->state, ServerRequest::Done);
  EXPECT_EQ(put->answer, "Fail");
  EXPECT_FALSE(put->succeeded());
  EXPECT_TRUE(put->items.empty());
  EXPECT_EQ(net->attempts().size(), 1u);
  // The greeting, the version line, then the bare commands.
  EXPECT_EQ(peer.written(), handshakeBytes() + "!GET000001!&" + "!PUT000001,Ann,9.50000000,5!&");
  EXPECT_EQ(client().authorized, 1);
  EXPECT_LE(longestFrameMs, kFrameMs);
}

TEST_F(OnlineTest, RequestsGoOutOneAtATimeInTheOrderAsked) {
  ScriptedPeer& peer = handshakingPeer().sendAfter(500, "@Success&").sendAfter(600, "@Fail&");
  std::vector<std::string> finished;
  const ServerRequestPtr first = client().request("!GETfirst!&");
  const ServerRequestPtr second = client().request("!GETsecond!&");
  first->onFinish = [&](ServerRequest& r) { finished.push_back("first " + r.answer); };
  second->onFinish = [&](ServerRequest& r) { finished.push_back("second " + r.answer); };
  stepTimed(20);  // 300 ms: the first is out, unanswered
  EXPECT_EQ(peer.written(), handshakeBytes() + "!GETfirst!&");
  ASSERT_TRUE(stepUntilEnded(second));
  EXPECT_EQ(finished, (std::vector<std::string>{"first Success", "second Fail"}));
  EXPECT_EQ(peer.written(), handshakeBytes() + "!GETfirst!&!GETsecond!&");
}

// However a request fails, it fails within its bound while the frames go
// on, says why in words for the player, leaves no connection that a late
// reply could come over, and writes at most a line a second while it waits.
TEST_F(OnlineTest, EveryFailureEndsInTimeWithTheFramesGoingOn) {
  struct Case {
    const char* what;
    std::function<void(OnlineTest&)> script;
    const char* error;
    uint32_t atLeast, atMost;  // how long the request waited, in ms
  };
  const auto peerDoing = [](std::function<void(ScriptedPeer&)> f) {
    return [f](OnlineTest& t) { f(t.handshakingPeer()); };
  };
  const Case cases[] = {
      {"closed port", [](OnlineTest&) {}, "The server is not responding.", 0, 200},
      {"host drops packets",
       [](OnlineTest& t) {
         for (int i = 0; i < 5; ++i) t.net->expectConnection().connect = ScriptedPeer::Connect::Silent;
       },
       "The server is not responding.", 5 * TServerClient::tcpAttemptMs, 5 * TServerClient::tcpAttemptMs + 200},
      {"accepts, never hands out its key", [](OnlineTest& t) { t.net->expectConnection(); }, "The server is not responding.",
       TServerClient::handshakeReadMs, TServerClient::handshakeReadMs + 100},
      {"half a key, then hangs up",
       [](OnlineTest& t) {
         t.net->expectConnection().sendAfter(2, protocol::encipherConnectionKey(online_test::kKey).substr(0, 20)).closeAfter(300);
       },
       "The server closed the connection.", 300, 400},
      {"wrong confirmation",
       [](OnlineTest& t) {
         ScriptedPeer& p = t.net->expectConnection();
         p.sendAfter(2, protocol::encipherConnectionKey(online_test::kKey));
         p.sendAfter(4, protocol::encipheredConfirmation("another key entirely, forty characters.."));
       },
       "The server refused the handshake.", 0, 100},
      {"silent after the command", peerDoing([](ScriptedPeer&) {}), "The server did not answer in time.",
       TServerClient::answerSilenceMs, TServerClient::answerSilenceMs + 100},
      {"trickling answer", peerDoing([](ScriptedPeer& p) { trickle(p, 50, 20000); }), "The server did not answer in time.",
       TServerClient::commandLimitMs, TServerClient::commandLimitMs + 100},
      {"endless answer", peerDoing([](ScriptedPeer& p) { p.sendAfter(50, "@").sendForever(50, "a"); }),
       "The server's reply was far too long.", 0, 200},
      {"endless items", peerDoing([](ScriptedPeer& p) { p.sendForever(50, "!row!"); }),
       "The server's reply was far too long.", 0, 200},
      {"a flood, then Success",
       peerDoing([](ScriptedPeer& p) { p.sendAfter(50, std::string(65536, 'x') + "@Success&"); }),
       "The server's reply was far too long.", 0, 200},
      {"hangs up after the command", peerDoing([](ScriptedPeer& p) { p.closeAfter(200); }),
       "The server connection was lost.", 200, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net = nullptr;
    SetUp();  // a fresh scripted network: a case's unused peers do not meet the next
    const size_t logFrom = h.log().size();
    longestFrameMs = 0;
    c.script(*this);
    const uint32_t start = now();
    const ServerRequestPtr r = client().request("!GET000001!&");
    ASSERT_TRUE(stepUntilEnded(r));
    const uint32_t waited = now() - start;
    EXPECT_EQ(r->state, ServerRequest::Failed);
    EXPECT_EQ(r->error, c.error);
    EXPECT_GE(waited, c.atLeast);
    EXPECT_LE(waited, c.atMost);
    EXPECT_LE(waited, TServerClient::requestLimitMs);
    EXPECT_LE(longestFrameMs, kFrameMs);
    EXPECT_EQ(client().connected, 0);
    EXPECT_EQ(client().authorized, 0);
    const std::vector<std::string> lines(h.log().begin() + static_cast<std::ptrdiff_t>(logFrom), h.log().end());
    EXPECT_LE(countPrefix(lines, "waiting for "), static_cast<int>(waited / 1000) + 1);
    EXPECT_LE(lines.size(), 40u);
  }
}

TEST_F(OnlineTest, AGivenUpRequestsLateReplyDoesNotAnswerTheNextOne) {
  // The first server answers Success after three seconds; the second Fail.
  ScriptedPeer& slow = handshakingPeer().sendAfter(3000, "@Success&");
  ScriptedPeer& next = handshakingPeer().sendAfter(100, "@Fail&");
  const ServerRequestPtr first = client().request("!USRAnn,pw!&");
  bool called = false;
  first->onFinish = [&](ServerRequest&) { called = true; };
  stepTimed(60);  // a second: the command is out
  ASSERT_EQ(slow.written(), handshakeBytes() + "!USRAnn,pw!&");
  client().cancel(first);  // at once, as Escape does
  EXPECT_EQ(first->state, ServerRequest::Failed);
  EXPECT_TRUE(first->cancelled);
  EXPECT_FALSE(called);
  EXPECT_TRUE(slow.closedByGame());
  EXPECT_FALSE(client().busy());

  stepTimed(150);  // past the moment of the late Success
  const ServerRequestPtr second = client().request("!USRBo,pw!&");
  ASSERT_TRUE(stepUntilEnded(second));
  EXPECT_EQ(second->answer, "Fail");
  EXPECT_EQ(net->attempts().size(), 2u);
  EXPECT_EQ(slow.written(), handshakeBytes() + "!USRAnn,pw!&");
  EXPECT_EQ(next.written(), handshakeBytes() + "!USRBo,pw!&");

  // A request still queued behind another leaves without a trace.
  client().disconnect();
  handshakingPeer().sendAfter(100, "@Success&");
  const ServerRequestPtr a = client().request("!GETa!&"), b = client().request("!GETb!&");
  client().cancel(b);
  ASSERT_TRUE(stepUntilEnded(a));
  EXPECT_TRUE(a->succeeded());
  EXPECT_TRUE(b->cancelled);
  EXPECT_FALSE(client().busy());
}

// ---------------------------------------------------------------- the receiver

TEST_F(OnlineTest, RepliesAreReadWholeHoweverTheyArrive) {
  // Items end with "!": text before the "&" is dropped. CR, LF and NUL
  // inside a reply are noise. An answer split by a pause is still read.
  ScriptedPeer& peer = handshakingPeer();
  peer.sendAfter(100, "!one!two!&").sendAfter(120, "!three!four&").sendAfter(140, std::string("@Suc\r\ncess\r\n\0", 13));
  peer.sendAfter(700, "&");
  const ServerRequestPtr r = client().request("!GET000001!&");
  ASSERT_TRUE(stepUntilEnded(r));
  EXPECT_EQ(r->items, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(r->answer, "Success");

  // Sixty rows, well over a thousand bytes, in network-sized pieces.
  std::string reply;
  std::vector<std::string> rows;
  for (int i = 1; i <= 60; ++i) rows.push_back(protocol::tableRow(static_cast<size_t>(i), "Player" + std::to_string(i), 10.0 + i));
  protocol::appendItemMessage(reply, rows);
  protocol::appendAnswer(reply, "Success");
  ScriptedPeer& big = handshakingPeer();
  for (size_t at = 0, k = 0; at < reply.size(); at += 300, ++k)
    big.sendAfter(static_cast<uint32_t>(50 + 5 * k), reply.substr(at, 300));
  client().disconnect();
  const ServerRequestPtr table = client().request("!GET000001!&");
  ASSERT_TRUE(stepUntilEnded(table));
  EXPECT_EQ(table->items, rows);
}

TEST_F(OnlineTest, AFloodingServerCannotGrowTheGamesMemory) {
  // Each cap in turn within the reply limit (an overlong answer, an
  // overlong item, too many items), then more bytes than any reply may take.
  std::string flood = "!" + std::string(2000, 'b') + "!";
  for (int i = 0; i < 1500; ++i) flood += "x!";
  flood += "&@" + std::string(2000, 'a');
  ASSERT_LT(flood.size(), TServerClient::maxReplyBytes);
  flood += std::string(TServerClient::maxReplyBytes, 'y');
  ScriptedPeer& peer = handshakingPeer().sendAfter(50, flood);
  const ServerRequestPtr r = client().request("!GET000001!&");
  ASSERT_TRUE(stepUntilEnded(r));
  EXPECT_EQ(r->state, ServerRequest::Failed);
  EXPECT_EQ(client().answer.size(), TServerClient::maxAnswer);
  EXPECT_EQ(client().receivedItems.size(), TServerClient::maxItems);
  EXPECT_EQ(client().receivedItems[0].size(), TServerClient::maxItemText);
  EXPECT_TRUE(peer.closedByGame());
  EXPECT_TRUE(h.hasLog("Reply too long: closing the connection."));
}

TEST_F(OnlineTest, AnIdleConnectionThatGoesAwayIsNoticedAndReopened) {
  ScriptedPeer& first = handshakingPeer().sendAfter(50, "@Success&").closeAfter(1000);
  handshakingPeer().sendAfter(50, "@Success&");
  const ServerRequestPtr r = client().request("!GET000001!&");
  ASSERT_TRUE(stepUntilEnded(r));
  EXPECT_EQ(client().connected, 1);
  stepTimed(70);
  EXPECT_EQ(h.countLog("Socket lost. Connection gone."), 1);
  EXPECT_EQ(client().connected, 0);
  EXPECT_EQ(first.written(), handshakeBytes() + "!GET000001!&");
  const ServerRequestPtr again = client().request("!GET000001!&");
  ASSERT_TRUE(stepUntilEnded(again));
  EXPECT_TRUE(again->succeeded());
  EXPECT_EQ(net->attempts().size(), 2u);
}

// ---------------------------------------------------------------- large commands and long answers

namespace {

std::string verifiedRun(std::size_t recordingBytes) {
  return protocol::verifiedUploadCommand(std::string(64, 'b'), "000001", 90.5, 1200, std::string(recordingBytes, 'r'));
}

}  // namespace

// The recording of a three-minute game is some 100 KB: a peer that takes it
// slowly gets it over many frames, none of them held up, and the answer
// that follows still ends the request.
TEST_F(OnlineTest, ALargeCommandGoesOutAsThePeerTakesItWithoutHoldingAFrame) {
  const std::string command = verifiedRun(100000);
  ScriptedPeer& peer = handshakingPeer().takeSlowly(40).sendAfter(4000, "@Success&");
  const ServerRequestPtr run = client().request(command);
  ASSERT_TRUE(stepUntilEnded(run));
  EXPECT_TRUE(run->succeeded()) << run->error;
  EXPECT_EQ(peer.written(), handshakeBytes() + command);
  EXPECT_LE(longestFrameMs, kFrameMs);
}

// A verified run is answered once the server has replayed it, which on a
// loaded server takes far longer than any other answer: it alone waits
// that long, and the time spent sending it counts.
TEST_F(OnlineTest, OnlyAVerifiedRunWaitsLongForItsAnswer) {
  constexpr uint32_t kNever = 0;
  struct Case {
    const char* what;
    std::string command;
    std::size_t takesPerMs;   // 0: at once
    uint32_t answerAt;        // after the connect; kNever: no answer
    bool answered;
    uint32_t endsAfter;       // about this long after the request
  };
  const Case cases[] = {
      {"a run answered after 30 s", verifiedRun(2000), 0, 30000, true, 30000},
      {"a run never answered", verifiedRun(2000), 0, kNever, false, TServerClient::verifiedRunLimitMs},
      {"a run still going out", verifiedRun(100000), 1, kNever, false, TServerClient::verifiedRunLimitMs},
      {"a table asked for", protocol::downloadCommand("000001"), 0, 30000, false, TServerClient::answerSilenceMs},
      {"a login", protocol::loginCommand("Ann", "pw"), 0, 30000, false, TServerClient::answerSilenceMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client().disconnect();
    ScriptedPeer& peer = handshakingPeer();
    if (c.takesPerMs) peer.takeSlowly(c.takesPerMs);
    if (c.answerAt != kNever) peer.sendAfter(c.answerAt, "@Success&");
    const uint32_t start = now();
    longestFrameMs = 0;
    const ServerRequestPtr r = client().request(c.command);
    ASSERT_TRUE(stepUntilEnded(r, 5000));
    EXPECT_EQ(r->succeeded(), c.answered) << r->error;
    if (!c.answered) {
      EXPECT_EQ(r->error, "The server did not answer in time.");
    }
    EXPECT_GE(now() - start, c.endsAfter);
    EXPECT_LE(now() - start, c.endsAfter + 100);
    EXPECT_LE(longestFrameMs, kFrameMs);
  }
}
