// The best verified run of a level, the game's side: the recording comes raw
// after the item that announces it, within the game's own cap and time; the
// outcome says in words what became of the request and hands the recording
// over only when it is exactly what was announced.
#include <functional>
#include <string>
#include <vector>

#include "online/best_runs.h"
#include "online_fixture.h"

using media::ScriptedPeer;
using online_test::OnlineTest;

namespace {

std::string runReply(const std::string& item, const std::string& bytes) {
  std::string out;
  protocol::appendItemMessage(out, {item});
  out += bytes;
  protocol::appendAnswer(out, protocol::success);
  return out;
}

std::string announced(std::size_t bytes) { return "Ann,12.5000000," + std::to_string(bytes); }

}  // namespace

TEST_F(OnlineTest, ABestRunIsReadRawWithinItsBounds) {
  // Every byte value, the reply framing's own among them, and more than a
  // step reads at once.
  std::string big;
  for (int i = 0; i < 2'500'000; ++i) big += static_cast<char>(i * 7 % 256);
  big += "@Fail&!x!&";
  const std::string slow(40000, 'b');
  struct Case {
    const char* what;
    std::function<void(ScriptedPeer&)> script;
    bool ok;
    std::string recording, message;
    bool closed = false;  // nothing more of the reply may reach the next request
  };
  const Case cases[] = {
      {"megabytes of every byte value", [&](ScriptedPeer& p) { p.sendAfter(50, runReply(announced(big.size()), big)); },
       true, big, "The best verified run: Ann, 12.50 s."},
      {"slow but steady, past a level file's limit",
       [&](ScriptedPeer& p) {
         const std::string reply = runReply(announced(slow.size()), slow);
         // 1 KB every second: some 40 s in all.
         for (std::size_t at = 0, t = 50; at < reply.size(); at += 1024, t += 1000)
           p.sendAfter(uint32_t(t), reply.substr(at, 1024));
       },
       true, slow, "The best verified run: Ann, 12.50 s."},
      {"no verified run", [](ScriptedPeer& p) { p.sendAfter(50, "@no-run&"); }, false, "",
       "No verified run of this level yet."},
      {"larger than the game takes",
       [](ScriptedPeer& p) {
         std::string r;
         protocol::appendItemMessage(r, {announced(TServerClient::maxBestRunBytes + 1)});
         p.sendAfter(50, r).sendForever(60, "x");
       },
       false, "", "The run is larger than the game takes (16 MB).", true},
      {"an announcement without a size",
       [](ScriptedPeer& p) { p.sendAfter(50, "!Ann,12.5000000,12x!&" + std::string(12, 'r') + "@Success&"); }, false,
       "", "The server's reply made no sense.", true},
      {"cut off",
       [](ScriptedPeer& p) { p.sendAfter(50, "!" + announced(1000) + "!&" + std::string(500, 'a')).closeAfter(80); },
       false, "", "The server connection was lost.", true},
      {"half of it, then silence",
       [](ScriptedPeer& p) { p.sendAfter(50, "!" + announced(1000) + "!&" + std::string(500, 'a')); }, false, "",
       "The server did not answer in time.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer& peer = freshHandshakingPeer();
    c.script(peer);
    const uint32_t start = now();
    const ServerRequestPtr r = client().request(protocol::bestRunCommand("lvl"));
    ASSERT_TRUE(stepUntilEnded(r, 6000));
    EXPECT_EQ(peer.written(), handshakeBytes() + "!GHOlvl!&");
    EXPECT_LE(now() - start, TServerClient::connectLimitMs + TServerClient::bestRunLimitMs);
    EXPECT_LE(longestFrameMs, kFrameMs);
    const BestRunOutcome o = bestRunOutcome(*r);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.message, c.message);
    EXPECT_TRUE(o.recording == c.recording) << o.recording.size() << " bytes, not " << c.recording.size();
    if (c.ok) {
      EXPECT_EQ(o.name, "Ann");
      EXPECT_DOUBLE_EQ(o.time, 12.5);
    }
    if (c.closed) EXPECT_EQ(client().connected, 0);
  }
}

// What the outcome makes of answers the client read whole.
TEST(BestRunAnswers, OnlyTheAnnouncedRecordingIsARun) {
  auto answered = [](std::string answer, std::vector<std::string> items, std::string body) {
    ServerRequest r;
    r.state = ServerRequest::Done;
    r.answer = std::move(answer);
    r.items = std::move(items);
    r.body = std::move(body);
    return r;
  };
  ServerRequest away;
  away.state = ServerRequest::Failed;
  away.error = "The server is not responding.";
  struct Case {
    const char* what;
    ServerRequest r;
    std::string message;
  };
  const Case cases[] = {
      {"a body shorter than announced", answered("Success", {announced(10)}, "12345"),
       "The server's answer made no sense."},
      {"Success without an announcement", answered("Success", {}, ""), "The server's answer made no sense."},
      {"a name no account has", answered("Success", {"A!n,12.5,3"}, "abc"), "The server's answer made no sense."},
      {"busy", answered("busy", {}, ""), "The server is busy: try again in a moment."},
      {"Fail", answered("Fail", {}, ""), "The server could not do it."},
      {"server away", away, "The server is not responding."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRequest r = c.r;
    const BestRunOutcome o = bestRunOutcome(r);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, c.message);
    EXPECT_TRUE(o.recording.empty());
  }
}
