// src/online: the game's online services. The connection to the game server
// (here), the login box that creates an account (login_box.h) and the online
// highscores (highscores.h). Code in src/online includes src/core, src/media
// and the other folders of its layer (src/game, src/level, src/ui); the bytes
// on the wire (cipher, keys, handshake texts, command words, reply framing)
// are core/protocol.h, shared with the server.
//
// TServerClient: the one connection to the game server. Nothing here ever
// waits: the TCP connect, the enciphered handshake, writing a command and
// reading its reply each move on a step in update(), which the main loop
// calls once a frame, so the window keeps drawing and reading keys while
// the server takes its time.
//
// Using it: a screen asks with request(command) and keeps the pointer it
// gets back; each frame it looks at the request's state and draws "waiting"
// until it is Done (the server answered: answer and items hold the reply)
// or Failed (error says why, in words for the player). cancel() gives a
// request up at once, as Escape should. onFinish, when set, is called once
// from update() when the request ends, whichever way.
//
//   auto r = g.serverClient->request(protocol::downloadCommand(level));
//   ... each frame:  if (r->state == ServerRequest::Waiting) drawWaiting();
//                    else if (r->succeeded()) use(r->items);
//                    else show(r->error);
//
// Requests go out one at a time, in the order asked, over one connection
// that is opened when needed and stays open for the next one. Replies carry
// no request number, so a request given up after its command went out
// closes the connection: a late reply cannot answer the next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media/network.h"

class Game;

// The IPv4 address written as four dotted decimal numbers ("1.2.3.4"), first
// number in the most significant byte. Text that is not exactly that (a
// number above 255, a missing or extra part, anything but digits and dots)
// gives 0, which is no address the game can reach.
uint32_t parseDottedIp(std::string_view text);

// The game server's address, HOST[:PORT]: a dotted IPv4 address or a host
// name, looked up now; the port from 1 to 65535, 2001 when left out. False
// with a message for the player on a mistake.
bool parseServerAddress(const std::string& text, uint32_t& ip, int& port, std::string& error);
// The same rules without the look-up, cheap enough to check text as it is
// typed: a host name passes here and may still not be found.
bool checkServerAddress(const std::string& text, std::string& error);

// One command to the server and what became of it.
struct ServerRequest {
  enum State { Waiting, Done, Failed };
  State state = Waiting;
  std::string command;               // the bytes that go on the wire
  // Done: the server's answer word ("Success", "Fail") and the items of
  // the messages that came before it, oldest first.
  std::string answer;
  std::vector<std::string> items;
  // A level file (!LVF) or a best run's recording (!GHO) asked for: its
  // bytes, which come raw after the item message that announces their size
  // and before the answer.
  std::string body;
  // Failed: why, for the player ("The server is not responding.", ...).
  std::string error;
  bool cancelled = false;            // Failed because it was given up
  // Called once from update() when the request is Done or Failed (not
  // when it is cancelled: whoever cancels knows).
  std::function<void(ServerRequest&)> onFinish;

  bool waiting() const { return state == Waiting; }
  bool succeeded() const;            // Done with the answer "Success"
};
using ServerRequestPtr = std::shared_ptr<ServerRequest>;

// What a request that did not succeed means, in words for the player: the
// client's own reason when no answer came, else the server's answer word
// (bad-token, busy, Fail or any other). Empty when it succeeded.
std::string requestProblem(const ServerRequest& r);

class TServerClient {
 public:
  // Limits, each measured on the media clock. One TCP connection attempt;
  // five of them stay within 15 s.
  static constexpr uint32_t tcpAttemptMs = 2900;
  static constexpr int connectAttempts = 5;
  // The two fixed-length handshake replies together, from the greeting on.
  static constexpr uint32_t handshakeReadMs = 5000;
  // A command's reply: a server silent this long after the command (or
  // after its last byte) is given up, and the whole reply must come within
  // commandLimitMs, so a server that trickles bytes gets no longer than a
  // silent one.
  static constexpr uint32_t answerSilenceMs = 4000;
  static constexpr uint32_t commandLimitMs = 5000;
  // A verified run (!RUN) is answered only once the server has replayed
  // it: up to some 20 s of CPU time for a long game, plus its wait in the
  // verification queue on a loaded server. Giving it up early would keep
  // the run in the outbox and send it again, and the server could store it
  // twice; so it alone may take this long, silence included. The waiting
  // line shows meanwhile and Escape still gives it up at once.
  static constexpr uint32_t verifiedRunLimitMs = 60000;
  // A level file may be a quarter of a megabyte, coming (!LVF) or going
  // (!PUB): the exchange gets this long in all, at some 9 KB a second at
  // the least; silence still ends it after answerSilenceMs.
  static constexpr uint32_t levelFileLimitMs = 30000;
  // A best run's recording (!GHO) may be megabytes: a long game recorded
  // at every frame. It gets a minute in all, silence still ending it early,
  // and no recording beyond maxBestRunBytes is read.
  static constexpr uint32_t bestRunLimitMs = 60000;
  static constexpr std::size_t maxBestRunBytes = std::size_t{16} << 20;
  // The limits that apply to a command's reply.
  static uint32_t silenceLimitFor(std::string_view command);
  static uint32_t replyLimitFor(std::string_view command);
  // No honest reply comes near these: an answer is a word, a row of a table
  // some tens of bytes, a table 40 rows. Beyond them bytes and items are
  // dropped, so a broken or hostile server cannot grow the game's memory.
  static constexpr std::size_t maxAnswer = 1024;
  static constexpr std::size_t maxItemText = 1024;
  static constexpr std::size_t maxItems = 1024;
  // What one command's reply may take: every byte read after the command
  // went out counts. The longest honest reply, a table of 40 rows with
  // 32-character names, is under 2 KB; a server that sends more is broken
  // or hostile and its connection is closed.
  static constexpr std::size_t maxReplyBytes = 8192;
  // The longest a request can wait once it is the one under way.
  static constexpr uint32_t connectLimitMs = connectAttempts * tcpAttemptMs + handshakeReadMs;
  static constexpr uint32_t requestLimitMs = connectLimitMs + commandLimitMs;

  explicit TServerClient(Game& g);

  uint32_t serverIp;
  int serverPort;
  int authorized = 0;
  int connected = 0;
  media::ConnectionPtr socket;
  media::StreamPtr stream;
  int handshakeStep = 0;
  std::string lastReply;             // the handshake reply being read
  std::string connectionKey;
  int inMessage = 0;
  int inAnswer = 0;
  std::string answer;
  std::string itemText;
  std::vector<std::string> receivedItems;

  // Queues a command; it goes out once the requests before it have ended.
  ServerRequestPtr request(std::string command);
  // Gives a request up at once: it fails with cancelled set. A request
  // under way takes its connection with it.
  void cancel(const ServerRequestPtr& r);
  void cancelAll();
  // Some request is waiting.
  bool busy() const { return !queue_.empty(); }

  // The per-frame step: moves the connection and the request under way on
  // without waiting. 1 while the connection is open.
  int update();
  void disconnect();
  // Reads and interprets at most one byte: 1 when an item message or an
  // answer has just ended.
  int receive();

 private:
  enum class Phase { Closed, Connecting, Handshake, Ready, Sent };
  void startAttempt();
  void stepConnecting();
  void stepHandshake();
  void stepReply();
  void send(ServerRequest& r);
  // Bytes for the server: they go out as the socket takes them, over as
  // many frames as that needs (a recording can be ~100 KB).
  void queueOut(const std::string& bytes);
  // Hands the socket what it takes now; false once the connection is gone.
  bool flushOut();
  // Ends the request under way.
  void finish(ServerRequest::State state, const std::string& error);
  // Fails the request under way and closes the connection.
  void fail(const std::string& why, const std::string& error);
  void resetReceiver();
  // A line for the log at most once a second while a wait goes on.
  void noteWait(const char* what, uint32_t since);
  uint32_t now() const;

  Game& g_;
  std::deque<ServerRequestPtr> queue_;
  Phase phase_ = Phase::Closed;
  int attempts_ = 0;
  uint32_t phaseStart_ = 0;          // this attempt, handshake or command began
  uint32_t lastByteAt_ = 0;
  uint32_t lastNote_ = 0;
  std::size_t replyBytes_ = 0;       // bytes read since the command went out
  bool answerEnded_ = false;         // the last receive() read an answer's end
  bool replyTooLong_ = false;        // receive() closed the connection for it
  // A body's raw bytes are being read: this many in all, into the
  // request's body. They bypass the reply framing (any byte may be in a
  // file or a recording) and do not count toward maxReplyBytes; their size
  // was checked against the command's cap first.
  bool readingBody_ = false, bodyStarted_ = false;
  std::size_t bodyWant_ = 0;
  // At most this much of a body is read in one step, so that a recording
  // that has all arrived at once does not cost one long frame.
  static constexpr std::size_t bodyBytesPerStep = std::size_t{1} << 20;
  // After the item message of a reply with a body (!LVF, !GHO): its size,
  // or a failure.
  void startBody();
  // Reads what has come of the body, up to a step's share; true while more
  // is due.
  bool readBody();
  std::string outgoing_;             // written bytes the socket has not taken yet
  std::size_t outPos_ = 0;
};
