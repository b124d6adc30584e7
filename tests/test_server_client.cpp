// The connection to the game server over a scripted network: connecting and
// the handshake, commands and their answers, the receiver's framing, and the
// bounds on every wait and on what a server can make the game hold.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "online_fixture.h"

using online_test::OnlineTest;
using media::ScriptedPeer;

namespace {

// An answer that never ends: "@" and then one byte every 40 ms, each within
// the pause the receiver allows inside a reply, for `ms` after `from`.
void trickle(ScriptedPeer& peer, uint32_t from, uint32_t ms) {
  peer.sendAfter(from, "@");
  for (uint32_t t = 40; t <= ms; t += 40) peer.sendAfter(from + t, "a");
}

media::InputEvent escapeKey(media::InputEvent::Type type) {
  media::InputEvent e{type};
  e.code = media::KEY_ESCAPE;
  return e;
}

// The lines of the log from the first one equal to `from` on.
std::vector<std::string> logFrom(const std::vector<std::string>& log, const std::string& from) {
  auto it = std::find(log.begin(), log.end(), from);
  return std::vector<std::string>(it, log.end());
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

// ---------------------------------------------------------------- connecting

TEST_F(OnlineTest, TheHandshakeAuthorisesTheConnection) {
  ScriptedPeer& peer = handshakingPeer();
  ASSERT_EQ(client().connect(), 1);
  EXPECT_EQ(client().connected, 1);
  EXPECT_EQ(client().authorized, 1);
  EXPECT_EQ(client().connectionKey, online_test::kKey);
  EXPECT_EQ(client().handshakeStep, 0);
  // The greeting under key 1, then the version line under the connection
  // key; nothing else, no terminators.
  EXPECT_EQ(peer.written(), handshakeBytes());
  ASSERT_EQ(net->attempts().size(), 1u);
  EXPECT_EQ(net->attempts()[0].ip, 0x7F000001u);
  EXPECT_EQ(net->attempts()[0].port, 2001);

  const std::vector<std::string> lines = logFrom(h.log(), "this is the createsocket loop");
  const std::vector<std::string> expected = {"this is the createsocket loop",
                                             "Connected to 127.0.0.1",
                                             "connection timer runs to 5000: 1",
                                             "handshakin'",
                                             "connection timer runs to 5000: 2"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
  EXPECT_EQ(h.countLog("AUTHORIZED!"), 1);
  EXPECT_EQ(lines.back(), "finally connected & auth'ed..");
}

TEST_F(OnlineTest, AClosedPortGetsExactlyFiveAttempts) {
  // No scripted peer: every attempt is refused, as by a port nobody listens on.
  EXPECT_EQ(client().connect(), 0);
  EXPECT_EQ(net->attempts().size(), 5u);
  EXPECT_EQ(h.countLog("Server not there, retrying"), 5);
  EXPECT_EQ(h.countLog("this is the createsocket loop"), 6);
  EXPECT_EQ(client().connected, 0);
}

TEST_F(OnlineTest, AHostThatDropsPacketsFailsWithinFifteenSeconds) {
  for (int i = 0; i < 5; ++i) net->expectConnection().connect = ScriptedPeer::Connect::Silent;
  const uint32_t start = now();
  EXPECT_EQ(client().connect(), 0);
  EXPECT_EQ(net->attempts().size(), 5u);
  EXPECT_LE(now() - start, 15000u);
  EXPECT_GE(now() - start, 10000u);  // each attempt still gets seconds
}

TEST_F(OnlineTest, AWrongConfirmationIsNotAuthorisedAndTheConnectionStays) {
  ScriptedPeer& peer = net->expectConnection();
  peer.sendAfter(2, protocol::encipherConnectionKey(online_test::kKey));
  peer.sendAfter(4, protocol::encipheredConfirmation("another key entirely, forty characters.."));
  const uint32_t start = now();
  EXPECT_EQ(client().connect(), 0);
  // The mismatch sends the handshake back to its greeting.
  EXPECT_EQ(client().lastReply.size(), 46u);
  EXPECT_EQ(peer.written(), handshakeBytes() + protocol::encipheredGreeting());
  EXPECT_EQ(h.countLog("connection timer runs to 5000: 5000"), 1);
  EXPECT_EQ(client().connected, 1);
  EXPECT_EQ(client().authorized, 0);
  EXPECT_FALSE(peer.closedByGame());
  // A pass that finds nothing waits a moment: the passes span seconds.
  EXPECT_GE(now() - start, 4000u);
  EXPECT_LE(now() - start, 15000u);
}

TEST_F(OnlineTest, AShortHandshakeReplyFailsWithinItsTimeLimit) {
  // 20 of the 40 key bytes, then silence: the read gives up after 5 s.
  ScriptedPeer& silent = net->expectConnection();
  silent.sendAfter(2, protocol::encipherConnectionKey(online_test::kKey).substr(0, 20));
  uint32_t start = now();
  EXPECT_EQ(client().connect(), 0);
  EXPECT_EQ(client().authorized, 0);
  EXPECT_EQ(client().lastReply.size(), 20u);
  // The failed read sends the handshake back to its greeting.
  EXPECT_EQ(silent.written(), protocol::encipheredGreeting() + protocol::encipheredGreeting());
  EXPECT_LE(now() - start, 11000u);
  client().disconnect();

  // 20 bytes, then the server hangs up: over at once.
  ScriptedPeer& gone = net->expectConnection();
  gone.sendAfter(2, protocol::encipherConnectionKey(online_test::kKey).substr(0, 20)).closeAfter(3);
  start = now();
  EXPECT_EQ(client().connect(), 0);
  EXPECT_EQ(h.countLog("eof from stream.."), 1);
  EXPECT_LE(now() - start, 100u);
}

TEST_F(OnlineTest, DisconnectClosesAndSaysSo) {
  ScriptedPeer& peer = handshakingPeer();
  ASSERT_EQ(client().connect(), 1);
  client().receivedItems.push_back("kept");
  client().disconnect();
  EXPECT_TRUE(peer.closedByGame());
  EXPECT_EQ(client().connected, 0);
  EXPECT_EQ(client().authorized, 0);
  EXPECT_EQ(client().receivedItems.size(), 1u);
  const std::vector<std::string> expected = {"Closed socket.", "Closed stream.", "set connected to false",
                                             "set authorized to false", "Disconnected from server on purpose."};
  EXPECT_EQ(logFrom(h.log(), "Closed socket."), expected);
  EXPECT_EQ(client().update(), 0);
}

// ---------------------------------------------------------------- commands

TEST_F(OnlineTest, SendCommandWhileNotAuthorisedWritesNothing) {
  EXPECT_EQ(client().sendCommand("!GET000001!&"), 0);
  EXPECT_TRUE(net->attempts().empty());  // it never connects by itself

  // Connected but not authorised (the handshake failed): still nothing.
  ScriptedPeer& peer = net->expectConnection();
  peer.sendAfter(2, protocol::encipherConnectionKey(online_test::kKey));
  peer.sendAfter(4, std::string(46, 'x'));
  ASSERT_EQ(client().connect(), 0);
  const std::string before = peer.written();
  EXPECT_EQ(client().sendCommand("!GET000001!&"), 0);
  EXPECT_EQ(peer.written(), before);
  EXPECT_FALSE(h.hasLog("Sent '!GET000001!&' command to server."));
}

TEST_F(OnlineTest, AnAnswerInOnePieceEndsTheWaitInThePollThatReadsItsEnd) {
  // The answer and then the start of another: the wait must stop at the
  // ninth byte, the "&", and leave the rest unread.
  ScriptedPeer& peer = handshakingPeer().sendAfter(50, "@Success&@Fail&");
  ASSERT_EQ(client().connect(), 1);
  EXPECT_EQ(client().sendCommand("!USRAnn,pw!&"), 1);
  EXPECT_EQ(peer.written(), handshakeBytes() + "!USRAnn,pw!&");
  EXPECT_EQ(client().answer, "Success");
  EXPECT_EQ(client().socket->available(), 6);
  EXPECT_TRUE(h.hasLog("Sent command was a success."));
  EXPECT_TRUE(client().outgoing.empty());

  // The next poll reads on; a poll that finds nothing empties the answer.
  client().update();
  EXPECT_EQ(client().inAnswer, 1);
  for (int i = 0; i < 5; ++i) client().update();
  EXPECT_EQ(client().answer, "SuccessFail");  // a new answer does not empty the old one
  client().update();
  EXPECT_EQ(client().answer, "");
}

TEST_F(OnlineTest, FailAndSilenceBothGiveZero) {
  handshakingPeer().sendAfter(50, "@Fail&");
  ASSERT_EQ(client().connect(), 1);
  EXPECT_EQ(client().sendCommand("!USRAnn,pw!&"), 0);
  EXPECT_TRUE(h.hasLog("Sent command was a failure."));

  // Nothing comes: 401 polls that find nothing, a short wait before each,
  // so a server gets about four seconds.
  const uint32_t start = now();
  EXPECT_EQ(client().sendCommand("!GET000001!&"), 0);
  EXPECT_TRUE(h.hasLog("Sent command timed out."));
  EXPECT_EQ(h.countLog("waiting for server answer in send cmd (until 400): 401"), 1);
  EXPECT_FALSE(h.hasLog("waiting for server answer in send cmd (until 400): 402"));
  EXPECT_GE(now() - start, 3500u);
  EXPECT_LE(now() - start, 5000u);
}

TEST_F(OnlineTest, ALostConnectionEndsTheWait) {
  handshakingPeer().closeAfter(200);
  ASSERT_EQ(client().connect(), 1);
  const uint32_t start = now();
  EXPECT_EQ(client().sendCommand("!GET000001!&"), 0);
  EXPECT_TRUE(h.hasLog("Socket lost. Connection gone."));
  EXPECT_EQ(client().connected, 0);
  EXPECT_EQ(client().authorized, 0);
  EXPECT_LE(now() - start, 400u);
}

// However a command is given up, its connection is closed: replies carry no
// request number, so an answer that comes late would otherwise be taken for
// the next command's. And however the server behaves, the wait ends: a
// silent server after the polls, a trickle at the overall limit, a flood at
// the reply limit, and any of them when the player presses Escape.
TEST_F(OnlineTest, EveryWayOfGivingUpACommandClosesItsConnection) {
  enum class Escape { No, At1s };
  struct Case {
    const char* what;
    std::function<void(ScriptedPeer&)> script;
    Escape escape;
    uint32_t atLeast, atMost;  // how long the wait lasts, in virtual ms
  };
  const std::string kSuccess = "@Success&";
  const Case cases[] = {
      {"silent", [](ScriptedPeer&) {}, Escape::No, 3500, 4500},
      {"trickling answer", [](ScriptedPeer& p) { trickle(p, 50, 20000); }, Escape::No,
       TServerClient::commandLimitMs, TServerClient::commandLimitMs + 100},
      {"endless answer", [](ScriptedPeer& p) { p.sendAfter(50, "@").sendForever(50, "a"); }, Escape::No, 0, 200},
      {"endless items", [](ScriptedPeer& p) { p.sendForever(50, "!row!"); }, Escape::No, 0, 200},
      {"endless bytes outside any reply", [](ScriptedPeer& p) { p.sendForever(50, "x"); }, Escape::No, 0, 200},
      // A flood, then a proper answer: the game never reads as far.
      {"flood then success", [&](ScriptedPeer& p) { p.sendAfter(50, std::string(65536, 'x') + kSuccess); }, Escape::No,
       0, 200},
      {"silent, Escape", [](ScriptedPeer&) {}, Escape::At1s, 1000, 1100},
      {"trickling, Escape", [](ScriptedPeer& p) { trickle(p, 50, 20000); }, Escape::At1s, 1000, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer& peer = handshakingPeer();
    // The late answer: had the connection stayed, it would answer the next command.
    c.script(peer);
    peer.sendAfter(10000, kSuccess);
    ASSERT_EQ(client().connect(), 1);
    const uint32_t start = now();
    if (c.escape == Escape::At1s) {
      h.backend().queueAt(start + 1000, escapeKey(media::InputEvent::KeyDown));
      h.backend().queueAt(start + 1000, escapeKey(media::InputEvent::KeyUp));
    }
    EXPECT_EQ(client().sendCommand("!GET000001!&"), 0);
    EXPECT_GE(now() - start, c.atLeast);
    EXPECT_LE(now() - start, c.atMost);
    EXPECT_TRUE(peer.closedByGame());
    EXPECT_EQ(client().connected, 0);
    EXPECT_EQ(client().authorized, 0);
    // The next command is not sent over it, so nothing can answer it late.
    h.backend().advance(11000);
    EXPECT_EQ(client().sendCommand("!GET000002!&"), 0);
    EXPECT_EQ(peer.written(), handshakeBytes() + "!GET000001!&");
  }
}

TEST_F(OnlineTest, EscapeEndsAConnectionAttemptWhoseServerNeverAnswers) {
  // The connection is made but the server never hands out its key.
  net->expectConnection();
  const uint32_t start = now();
  h.backend().queueAt(start + 1000, escapeKey(media::InputEvent::KeyDown));
  EXPECT_EQ(client().connect(), 0);
  EXPECT_GE(now() - start, 1000u);
  EXPECT_LE(now() - start, 1100u);
}

// Pauses inside a reply: a short one (a reply in several network pieces)
// is waited out; a real pause still resets the receiver.
TEST_F(OnlineTest, PausesInsideAnAnswer) {
  struct Case {
    uint32_t pause;
    int result;
  };
  for (const Case c : {Case{20, 1}, Case{500, 0}}) {
    SCOPED_TRACE(c.pause);
    handshakingPeer().sendAfter(50, "@Su").sendAfter(50 + c.pause, "ccess&");
    ASSERT_EQ(client().connect(), 1);
    EXPECT_EQ(client().sendCommand("!USRAnn,pw!&"), c.result);
    if (c.result == 0) {
      // The rest came outside any answer and was dropped.
      EXPECT_TRUE(h.hasLog("Sent command timed out."));
      EXPECT_EQ(client().answer, "");
      EXPECT_EQ(client().inAnswer, 0);
    }
    client().disconnect();
  }
}

TEST_F(OnlineTest, ALongTableArrivesWhole) {
  // Sixty rows, well over a thousand bytes, one byte per poll.
  std::string reply;
  std::vector<std::string> rows;
  for (int i = 1; i <= 60; ++i) rows.push_back(protocol::tableRow(static_cast<size_t>(i), "Player" + std::to_string(i), 10.0 + i));
  protocol::appendItemMessage(reply, rows);
  protocol::appendAnswer(reply, "Success");
  ASSERT_GT(reply.size(), 1000u);
  // Split into network-sized pieces a few milliseconds apart.
  ScriptedPeer& peer = handshakingPeer();
  for (size_t at = 0, k = 0; at < reply.size(); at += 300, ++k)
    peer.sendAfter(static_cast<uint32_t>(50 + 5 * k), reply.substr(at, 300));
  ASSERT_EQ(client().connect(), 1);
  EXPECT_EQ(client().sendCommand("!GET000001!&"), 1);
  EXPECT_EQ(client().receivedItems, rows);
}

// ---------------------------------------------------------------- the receiver

TEST_F(OnlineTest, ItemsEndWithBangAndTextBeforeTheEndIsDropped) {
  handshakingPeer().sendAfter(10, "!one!two!&").sendAfter(20, "!three!four&").sendAfter(30, std::string("@Suc\r\ncess\r\n\0&", 14));
  ASSERT_EQ(client().connect(), 1);
  h.backend().advance(40);
  int completed = 0;
  for (int i = 0; i < 40 && client().socket->available() > 0; ++i) completed += client().receive();
  EXPECT_EQ(client().receivedItems, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(client().answer, "Success");  // CR, LF and NUL inside a reply are skipped
  EXPECT_EQ(completed, 3);
}

TEST_F(OnlineTest, AnItemCutOffByAPauseDoesNotLeakIntoTheNextMessage) {
  handshakingPeer().sendAfter(10, "!1,Ann,1").sendAfter(500, "!2,Bo,5.0!&");
  ASSERT_EQ(client().connect(), 1);
  h.backend().advance(20);
  for (int i = 0; i < 9; ++i) client().receive();
  EXPECT_EQ(client().receive(), 0);  // the pause: the receiver resets
  EXPECT_EQ(client().inMessage, 0);
  h.backend().advance(500);
  for (int i = 0; i < 12; ++i) client().receive();
  EXPECT_EQ(client().receivedItems, (std::vector<std::string>{"2,Bo,5.0"}));
}

TEST_F(OnlineTest, AFloodingServerCannotGrowTheGamesMemory) {
  // Each cap in turn within the reply limit (an overlong answer, an
  // overlong item, too many items), then more bytes than any reply may take.
  std::string flood = "@" + std::string(2000, 'a') + "&!" + std::string(2000, 'b') + "!";
  for (int i = 0; i < 1500; ++i) flood += "x!";
  ASSERT_LT(flood.size(), TServerClient::maxReplyBytes);
  flood += std::string(TServerClient::maxReplyBytes, 'y');
  ScriptedPeer& peer = handshakingPeer().sendAfter(10, flood);
  ASSERT_EQ(client().connect(), 1);
  client().outgoing.push_back("!GET000001!&");
  client().flushOutgoing();  // the reply's bytes count from the command on
  h.backend().advance(20);
  size_t longestItemText = 0, read = 0, answerSize = 0;
  for (; read < flood.size() && client().connected; ++read) {
    if (client().receive() == 1 && answerSize == 0) answerSize = client().answer.size();
    longestItemText = std::max(longestItemText, client().itemText.size());
    ASSERT_LE(client().answer.size(), TServerClient::maxAnswer);
  }
  EXPECT_EQ(answerSize, TServerClient::maxAnswer);
  EXPECT_EQ(longestItemText, TServerClient::maxItemText);
  EXPECT_EQ(client().receivedItems.size(), TServerClient::maxItems);
  EXPECT_EQ(client().receivedItems[0].size(), TServerClient::maxItemText);
  // The byte past the limit closes the connection.
  EXPECT_EQ(read, TServerClient::maxReplyBytes + 1);
  EXPECT_TRUE(peer.closedByGame());
  EXPECT_TRUE(client().replyTooLong());
}

TEST_F(OnlineTest, TheFrameLoopPollsOneByteAFrame) {
  ScriptedPeer& peer = handshakingPeer().sendAfter(10, "!a!b!&").closeAfter(1000);
  ASSERT_EQ(client().connect(), 1);
  h.backend().advance(20);
  h.step(4);
  EXPECT_EQ(client().receivedItems, (std::vector<std::string>{"a"}));
  h.step(1);
  EXPECT_EQ(client().receivedItems, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(client().inMessage, 1);
  h.step(1);
  EXPECT_EQ(client().inMessage, 0);
  // A queued command goes out with the next frame's poll.
  client().outgoing.push_back("!GET000001!&");
  h.step(1);
  EXPECT_EQ(peer.written(), handshakeBytes() + "!GET000001!&");
  EXPECT_TRUE(h.hasLog("sending this line: !GET000001!&"));
  // The server goes away: the next frame notices.
  EXPECT_EQ(h.countLog("Socket lost. Connection gone."), 0);
  h.backend().advance(1000);
  h.step(2);
  EXPECT_EQ(h.countLog("Socket lost. Connection gone."), 1);
  EXPECT_EQ(client().connected, 0);
}
