/*
 * Parses the server's address and drives the one server connection a step at a time. update()
 * opens a connection when a request is queued, takes it through Connecting, the handshake and
 * Ready, then sends the front request and reads its reply byte by byte with receive() until an
 * answer ends. The front of queue_ is always the request under way, and finish() pops it and runs
 * its onFinish. phase_, the socket and the buffers belong to the connection rather than to one
 * request, so a failure or a cancel while a command is out closes the connection. Level-file and
 * best-run replies carry a raw body, which startBody() and readBody() read between the item
 * message and the answer.
 */
#include "online/server_client.h"

#include <algorithm>
#include <optional>

#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"

namespace {

// HOST[:PORT] taken apart without a look-up; `host` is empty when the text
// is not one.
bool splitServerAddress(const std::string& text, std::string& host, uint32_t& dotted, int& port,
                        std::string& error) {
  // With no colon the whole text is the host and the default port applies; rfind means the last
  // colon splits, so "localhost:2001" gives host "localhost" and port 2001.
  host = text;
  port = protocol::defaultPort;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    long v = 0;
    // At most five digits keeps v small (99999 at most) before the range check, so "x:0" and
    // "x:65536" are both refused.
    bool ok = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      else v = v * 10 + (c - '0');
    }
    if (!ok || v < 1 || v > 65535) {
      error = "'" + text + "' has no port from 1 to 65535 after the ':'";
      return false;
    }
    port = static_cast<int>(v);
  }
  // Text such as ":2001" leaves the host empty.
  if (host.empty()) {
    error = "'" + text + "' names no host; expected HOST:PORT, for example 127.0.0.1:2001";
    return false;
  }
  // A nonzero result is a literal address; 0 means a host name or a malformed address.
  dotted = parseDottedIp(host);
  if (dotted == 0) {
    // Not four dotted numbers: a host name, unless it only looks like a
    // mistyped address.
    bool addressLike = true;
    for (char c : host)
      if ((c < '0' || c > '9') && c != '.') addressLike = false;
    if (addressLike) {
      error = "'" + host + "' is not an IPv4 address (four numbers from 0 to 255, such as 127.0.0.1)";
      return false;
    }
  }
  return true;
}

}  // namespace

// The split parts are thrown away; only the verdict and the message matter, and a host name passes
// without being looked up.
bool checkServerAddress(const std::string& text, std::string& error) {
  std::string host;
  uint32_t dotted = 0;
  int port = 0;
  return splitServerAddress(text, host, dotted, port, error);
}

// Only a host that did not parse as dotted numbers is resolved. A resolved 0 is refused too,
// because 0 means "no address" everywhere in this code.
bool parseServerAddress(const std::string& text, uint32_t& ip, int& port, std::string& error) {
  std::string host;
  uint32_t address = 0;
  int p = 0;
  if (!splitServerAddress(text, host, address, p, error)) return false;
  if (address == 0) {
    if (!media::resolveIPv4(host, address, error)) return false;
    if (address == 0) {
      error = "the host '" + host + "' has the address 0.0.0.0, which cannot be connected to";
      return false;
    }
  }
  ip = address;
  port = p;
  return true;
}

uint32_t parseDottedIp(std::string_view text) {
  uint32_t ip = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return 0;
      ++i;
    }
    const std::size_t start = i;
    unsigned v = 0;
    // The three-digit cap leaves a fourth digit unread, so in "1234.0.0.0" the next check for '.'
    // fails and the result is 0.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
      v = v * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == start || v > 255) return 0;
    ip = (ip << 8) | v;
  }
  return i == text.size() ? ip : 0;
}

// Only a verified upload gets the long silence limit; every other command falls silent after
// answerSilenceMs.
uint32_t TServerClient::silenceLimitFor(std::string_view command) {
  return command.starts_with(protocol::verifiedUploadWord) ? verifiedRunLimitMs : answerSilenceMs;
}

namespace {

// A reply that carries raw bytes after its announcing item: how to read
// the size from the item, the most the game takes, and what the player is
// told of one beyond it.
struct BodyReply {
  std::string_view word;
  std::size_t cap;
  const char* what;  // "The level", "The run"
  // Reads the announced byte count from the last item; nullopt when the item carries none.
  std::optional<std::uint64_t> (*size)(std::string_view item);
};

// The size of a best run is the bytes field of its parsed item.
std::optional<std::uint64_t> bestRunSize(std::string_view item) {
  const std::optional<protocol::BestRunItem> run = protocol::parseBestRunItem(item);
  return run ? std::optional<std::uint64_t>(run->bytes) : std::nullopt;
}

// Matched by command prefix, first entry first; nullptr means the reply has no raw body.
const BodyReply* bodyReplyFor(std::string_view command) {
  static constexpr BodyReply replies[] = {
      {protocol::levelFileWord, protocol::maxLevelFileBytes, "The level", protocol::parseBodySize},
      {protocol::bestRunWord, TServerClient::maxBestRunBytes, "The run", bestRunSize},
  };
  for (const BodyReply& r : replies)
    if (command.starts_with(r.word)) return &r;
  return nullptr;
}

// Rounds down to whole units: 16<<20 gives "16 MB" and 262144 gives "256 KB"; anything under 1 MB
// is shown in KB.
std::string sizeInWords(std::size_t bytes) {
  return bytes >= (std::size_t{1} << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

}  // namespace

// The total time allowed for a reply, chosen by command prefix; a command that matches none of
// these words gets commandLimitMs.
uint32_t TServerClient::replyLimitFor(std::string_view command) {
  if (command.starts_with(protocol::verifiedUploadWord)) return verifiedRunLimitMs;
  if (command.starts_with(protocol::bestRunWord)) return bestRunLimitMs;
  if (command.starts_with(protocol::levelFileWord) || command.starts_with(protocol::publishWord))
    return levelFileLimitMs;
  return commandLimitMs;
}

bool ServerRequest::succeeded() const { return state == Done && answer == protocol::success; }

// The state is checked before the answer, so a request with no answer yet never reads as a server
// refusal. An unknown answer is quoted but cut to 40 characters.
std::string requestProblem(const ServerRequest& r) {
  if (r.state == ServerRequest::Failed) return r.error.empty() ? "The server could not be reached." : r.error;
  if (r.state == ServerRequest::Waiting) return "The server has not answered yet.";
  if (r.answer == protocol::success) return {};
  if (r.answer == protocol::badToken) return "The server no longer knows your login: log in again.";
  if (r.answer == protocol::busy) return "The server is busy: try again in a moment.";
  if (r.answer == protocol::failure) return "The server could not do it.";
  return "The server answered \"" + r.answer.substr(0, 40) + "\".";
}

TServerClient::TServerClient(Game& g)
    : serverIp(parseDottedIp(defaultServerAddress)), serverPort(protocol::defaultPort), g_(g) {}

uint32_t TServerClient::now() const { return g_.media.millisecs(); }

// ---------------------------------------------------------------- requests

ServerRequestPtr TServerClient::request(std::string command) {
  // Nothing is sent here: update() opens the connection once it finds the queue non-empty. The
  // shared pointer is held by both the queue and the caller, so the caller can still read the
  // result after finish() pops the request.
  auto r = std::make_shared<ServerRequest>();
  r->command = std::move(command);
  queue_.push_back(r);
  return r;
}

void TServerClient::cancel(const ServerRequestPtr& r) {
  // A request that has already ended is left as it is.
  if (!r || !r->waiting()) return;
  // The front counts as under way even while it is still connecting or in the handshake, so
  // cancelling it then also closes the connection.
  const bool underWay = !queue_.empty() && queue_.front() == r;
  r->state = ServerRequest::Failed;
  r->cancelled = true;
  r->error = "You stopped waiting for the server.";
  // Cleared so that onFinish is never called for a cancelled request.
  r->onFinish = nullptr;
  // A request that has not started just leaves the queue, and the connection is not touched.
  if (!underWay) {
    std::erase(queue_, r);
    return;
  }
  queue_.pop_front();
  g_.logLine("Request given up: " + protocol::loggableCommand(r->command));
  // Whatever the server was doing for it, its reply must not reach the next request.
  if (phase_ != Phase::Closed) disconnect();
}

void TServerClient::cancelAll() {
  while (!queue_.empty()) cancel(queue_.back());
}

void TServerClient::finish(ServerRequest::State state, const std::string& error) {
  if (queue_.empty()) return;
  ServerRequestPtr r = queue_.front();
  // Popped before onFinish runs, so the callback may queue or cancel requests without touching
  // this one; onFinish is moved out and cleared so it runs at most once.
  queue_.pop_front();
  r->state = state;
  r->error = error;
  if (r->onFinish) {
    auto done = std::move(r->onFinish);
    r->onFinish = nullptr;
    done(*r);
  }
}

// Closes the connection before finishing, so an onFinish that queues a new request finds it Closed
// and the next update() starts a fresh attempt.
void TServerClient::fail(const std::string& why, const std::string& error) {
  g_.logLine(why);
  if (phase_ != Phase::Closed) disconnect();
  finish(ServerRequest::Failed, error);
}

void TServerClient::noteWait(const char* what, uint32_t since) {
  const uint32_t t = now();
  // Unsigned subtraction stays correct across a clock wrap; this gives at most one log line a
  // second, showing whole seconds since the wait began.
  if (t - lastNote_ < 1000) return;
  lastNote_ = t;
  g_.logLine(std::string("waiting for ") + what + ": " + std::to_string((t - since) / 1000) + " s");
}

// ---------------------------------------------------------------- the step

int TServerClient::update() {
  // A closed connection with work pending starts a new round with attempts_ at zero, so after a
  // round fails for one request the next queued request gets its own connectAttempts tries.
  if (phase_ == Phase::Closed && !queue_.empty()) {
    attempts_ = 0;
    startAttempt();
  }
  switch (phase_) {
    case Phase::Closed: break;
    case Phase::Connecting: stepConnecting(); break;
    case Phase::Handshake: stepHandshake(); break;
    case Phase::Ready:
    case Phase::Sent: stepReply(); break;
  }
  return connected;
}

void TServerClient::startAttempt() {
  g_.logLine("connecting to " + media::dottedIP(serverIp) + ":" + std::to_string(serverPort));
  socket = g_.media.network().open(serverIp, serverPort);
  phase_ = Phase::Connecting;
  // lastNote_ is reset so the first waiting line appears about a second into the attempt.
  phaseStart_ = lastNote_ = now();
}

void TServerClient::stepConnecting() {
  // No socket at all counts as Failed and goes straight to the retry path.
  const media::Link link = socket ? socket->link() : media::Link::Failed;
  if (link == media::Link::Open) {
    stream = media::connectionStream(socket);
    g_.logLine("Connected to " + media::dottedIP(socket->peerIp()));
    connected = 1;
    authorized = 0;
    handshakeStep = 0;
    phase_ = Phase::Handshake;
    phaseStart_ = lastNote_ = now();
    // The handshake starts in the same frame, so the greeting is queued without waiting for the
    // next update().
    stepHandshake();
    return;
  }
  // Keeps waiting only while the link is still connecting within tcpAttemptMs; any other state, or
  // running out of time, closes the socket and retries.
  if (link == media::Link::Connecting && now() - phaseStart_ < tcpAttemptMs) {
    noteWait("the server to take the connection", phaseStart_);
    return;
  }
  if (socket) socket->close();
  socket = nullptr;
  g_.logLine("Server not there, retrying");
  // After connectAttempts failed tries only the front request fails; the requests behind it stay
  // queued and start a new round on the next update().
  if (++attempts_ < connectAttempts) {
    startAttempt();
    return;
  }
  phase_ = Phase::Closed;
  finish(ServerRequest::Failed, "The server is not responding.");
}

void TServerClient::queueOut(const std::string& bytes) {
  // Once everything queued has been taken, the buffer starts empty again instead of growing;
  // otherwise new bytes follow the unsent ones, keeping their order.
  if (outPos_ >= outgoing_.size()) {
    outgoing_.clear();
    outPos_ = 0;
  }
  outgoing_ += bytes;
}

bool TServerClient::flushOut() {
  if (outPos_ >= outgoing_.size()) return true;
  // The socket may take only part of the bytes; outPos_ marks how far it got. No socket is treated
  // like a write error, and n == 0 leaves everything for the next frame.
  const long n = socket ? socket->writeSome(std::string_view(outgoing_).substr(outPos_)) : -1;
  if (n < 0) return false;
  if (n > 0) lastByteAt_ = now();   // the peer is taking the command: not silent
  outPos_ += static_cast<std::size_t>(n);
  if (outPos_ >= outgoing_.size()) {
    outgoing_.clear();
    outPos_ = 0;
  }
  return true;
}

void TServerClient::stepHandshake() {
  // Step 0 queues the greeting; step 1 reads the fixed-length connection key and answers with the
  // enciphered version; step 2 reads the confirmation and checks it once deciphered. lastReply
  // collects bytes across frames.
  if (handshakeStep == 0) {
    g_.logLine("handshakin'");
    queueOut(protocol::encipheredGreeting());
    handshakeStep = 1;
    lastReply.clear();
  }
  // The server's two replies have fixed lengths: take what has come.
  for (;;) {
    const std::size_t want = handshakeStep == 1 ? protocol::connectionKeyLength : protocol::confirmation.size();
    while (lastReply.size() < want) {
      const int b = socket->readByte();
      if (b < 0) break;
      lastReply.push_back(static_cast<char>(b));
    }
    // Not enough bytes yet: the partial reply stays in lastReply, and the code below flushes
    // output and checks the time.
    if (lastReply.size() < want) break;
    if (handshakeStep == 1) {
      connectionKey = protocol::encipherConnectionKey(lastReply);
      queueOut(protocol::encipheredVersion(connectionKey));
      handshakeStep = 2;
      lastReply.clear();
      // Loops again so that a confirmation that has already arrived is read in this same frame.
      continue;
    }
    handshakeStep = 0;
    if (protocol::cipherText(lastReply, connectionKey) != protocol::confirmation) {
      fail("NOT AUTHED", "The server refused the handshake.");
      return;
    }
    g_.logLine("AUTHORIZED!");
    authorized = 1;
    phase_ = Phase::Ready;
    // Run at once, so the queued command goes out in the same frame as the handshake ends.
    stepReply();
    return;
  }
  // Output still pending from the greeting or version is flushed here. phaseStart_ was set when
  // the connection opened, so handshakeReadMs covers both replies together.
  if (!flushOut() || !socket->stillConnected()) {
    fail("eof from stream..", "The server closed the connection.");
  } else if (now() - phaseStart_ >= handshakeReadMs) {
    fail("handshake timed out", "The server is not responding.");
  } else {
    noteWait("the server's handshake", phaseStart_);
  }
}

void TServerClient::send(ServerRequest& r) {
  g_.logLine("Sent '" + protocol::loggableCommand(r.command) + "' command to server.");
  g_.logLine("sending this line: " + protocol::loggableCommand(r.command));
  // The reply begins afresh: nothing read before the command is part of it.
  resetReceiver();
  receivedItems.clear();
  replyBytes_ = 0;
  readingBody_ = bodyStarted_ = false;
  bodyWant_ = 0;
  // The body is cleared as well, so a retried request never keeps bytes from an earlier reply.
  r.body.clear();
  phase_ = Phase::Sent;
  // All three clocks restart, so both the silence limit and the total limit count from this send.
  phaseStart_ = lastByteAt_ = lastNote_ = now();
  queueOut(r.command);
  flushOut();   // a failure shows in the next step
}

void TServerClient::resetReceiver() {
  inMessage = 0;
  inAnswer = 0;
  answer.clear();
  itemText.clear();
}

void TServerClient::stepReply() {
  // Everything that has come, up to the end of an answer: a reply is read
  // whole however the network cut it. With no command out, bytes are read
  // and dropped (they count toward the limit, so a server that sends
  // without end is still cut off).
  const bool commandOut = phase_ == Phase::Sent;
  // connected can drop inside the loop when receive() closes the connection for a reply that is
  // too long.
  while (connected && socket->available() > 0) {
    if (readingBody_) {
      if (readBody()) break;   // the rest of the file has not come yet
      continue;
    }
    // Only a byte that ends an item message or an answer goes past this point.
    if (receive() != 1 || inAnswer) continue;
    if (!answerEnded_) {
      // An item message has ended: for a level file or a run, it announces
      // the size, and the raw bytes come next.
      if (phase_ == Phase::Sent && !bodyStarted_ && bodyReplyFor(queue_.front()->command)) startBody();
      if (phase_ != Phase::Sent) return;   // startBody gave the request up
      continue;
    }
    // An answer that arrives with no command out is dropped.
    if (phase_ != Phase::Sent) continue;
    // Ready is set before finish() so that onFinish and the next step see the connection free for
    // the next command.
    phase_ = Phase::Ready;
    ServerRequest& r = *queue_.front();
    r.answer = answer;
    r.items = std::move(receivedItems);
    receivedItems.clear();
    g_.logLine(r.answer == protocol::success   ? "Sent command was a success."
               : r.answer == protocol::failure ? "Sent command was a failure."
                                               : "Sent command was answered: " + r.answer);
    finish(ServerRequest::Done, "");
    return;
  }
  // The flag set by receive() is consumed here. The request fails only if a command was out; the
  // connection is already closed.
  if (replyTooLong_) {
    replyTooLong_ = false;
    if (commandOut) finish(ServerRequest::Failed, "The server's reply was far too long.");
    return;
  }
  if (!connected) return;
  // The peer has gone. Only a request whose command was out fails; a request waiting in Ready
  // stays queued and the next update() reconnects for it.
  if (!socket->stillConnected()) {
    g_.logLine("Socket lost. Connection gone.");
    if (stream) stream->close();
    connected = 0;
    authorized = 0;
    outgoing_.clear();
    outPos_ = 0;
    const bool underWay = phase_ == Phase::Sent;
    phase_ = Phase::Closed;
    if (underWay) finish(ServerRequest::Failed, "The server connection was lost.");
    return;
  }
  // With the connection ready, the next queued request is sent; with nothing queued, the open
  // connection just stays open.
  if (phase_ == Phase::Ready) {
    if (!queue_.empty()) send(*queue_.front());
    return;
  }
  if (!flushOut()) {
    fail("Socket lost while sending.", "The server connection was lost.");
    return;
  }
  const std::string& command = queue_.front()->command;
  const uint32_t t = now();
  // The silence limit counts from the last byte moved in either direction, the total limit from
  // the send: a !LVF exchange ends after 4 s of silence or 30 s in all, a !RUN after 60 s either
  // way.
  if (t - lastByteAt_ >= silenceLimitFor(command) || t - phaseStart_ >= replyLimitFor(command))
    fail("Sent command timed out.", "The server did not answer in time.");
  else
    noteWait("the server's answer", phaseStart_);
}

void TServerClient::startBody() {
  const BodyReply& reply = *bodyReplyFor(queue_.front()->command);
  // With no item received, the empty text gives the size parser nothing, so the reply fails below.
  const std::string item = receivedItems.empty() ? std::string() : receivedItems.back();
  const std::optional<std::uint64_t> size = reply.size(item);
  if (!size) {
    fail("Reply without a size: " + item.substr(0, 60), "The server's reply made no sense.");
    return;
  }
  if (*size > reply.cap) {
    // Nothing of it is read: the connection goes, and with it the rest.
    fail(std::string(reply.what) + " of " + std::to_string(*size) + " bytes refused",
         std::string(reply.what) + " is larger than the game takes (" + sizeInWords(reply.cap) + ").");
    return;
  }
  bodyWant_ = static_cast<std::size_t>(*size);
  bodyStarted_ = true;
  // A zero-length body is finished at once and the answer comes next; bodyStarted_ stops a later
  // item message from starting a second body.
  readingBody_ = bodyWant_ > 0;
  queue_.front()->body.reserve(bodyWant_);
}

bool TServerClient::readBody() {
  std::string& body = queue_.front()->body;
  const std::size_t before = body.size();
  // Reads up to the wanted size, at most bodyBytesPerStep more per call, and stops early when no
  // byte is waiting: a 3 MB recording that has all arrived takes at least three steps.
  const std::size_t stepEnd = std::min(bodyWant_, before + bodyBytesPerStep);
  int b = 0;
  while (body.size() < stepEnd && (b = socket->readByte()) >= 0) body.push_back(static_cast<char>(b));
  // Only progress resets the silence clock.
  if (body.size() > before) lastByteAt_ = now();
  if (body.size() < bodyWant_) return true;
  readingBody_ = false;
  return false;
}

// Framing: outside a message or an answer, only a start byte counts and every other byte is
// dropped. In a message, itemEnd closes an item and replyEnd closes the message; text after the
// last itemEnd is discarded. In an answer, bytes up to replyEnd make the answer word. Anything
// past the caps is dropped silently.
int TServerClient::receive() {
  // Reset on every call, so it reports on this byte only.
  answerEnded_ = false;
  const int b = socket ? socket->readByte() : -1;
  if (b < 0) return 0;
  lastByteAt_ = now();
  // Every framed byte counts, ignored and start bytes included; body bytes never pass through
  // here.
  if (++replyBytes_ > maxReplyBytes) {
    g_.logLine("Reply too long: closing the connection.");
    disconnect();
    replyTooLong_ = true;
    return 0;
  }
  const char c = static_cast<char>(b);
  if (!inMessage && !inAnswer) {
    if (c == protocol::answerStart) {
      inAnswer = 1;
    } else if (c == protocol::messageStart) {
      inMessage = 1;
      itemText.clear();
    }
    return 0;
  }
  if (protocol::ignoredInReply(static_cast<unsigned char>(b))) return 0;
  if (inMessage) {
    if (c == protocol::itemEnd) {
      if (receivedItems.size() < maxItems) receivedItems.push_back(itemText);
      itemText.clear();
    } else if (c == protocol::replyEnd) {
      inMessage = 0;
      itemText.clear();
      return 1;
    } else if (itemText.size() < maxItemText) {
      itemText += c;
    }
    return 0;
  }
  if (c == protocol::replyEnd) {
    inAnswer = 0;
    answerEnded_ = true;
    return 1;
  }
  if (answer.size() < maxAnswer) answer += c;
  return 0;
}

void TServerClient::disconnect() {
  // Does not finish any request: callers decide that. queue_ is left as it is, so the next
  // update() reconnects if requests remain.
  if (socket && socket->stillConnected()) {
    socket->close();
    g_.logLine("Closed socket.");
  }
  if (stream) {
    stream->close();
    g_.logLine("Closed stream.");
  }
  connected = 0;
  authorized = 0;
  handshakeStep = 0;
  outgoing_.clear();
  outPos_ = 0;
  readingBody_ = false;
  phase_ = Phase::Closed;
  g_.logLine("Disconnected from server on purpose.");
}
