#include "online/server_client.h"

#include <algorithm>

#include "core/config.h"
#include "core/game.h"
#include "core/protocol.h"

namespace {

// HOST[:PORT] taken apart without a look-up; `host` is empty when the text
// is not one.
bool splitServerAddress(const std::string& text, std::string& host, uint32_t& dotted, int& port,
                        std::string& error) {
  host = text;
  port = protocol::defaultPort;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    long v = 0;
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
  if (host.empty()) {
    error = "'" + text + "' names no host; expected HOST:PORT, for example 127.0.0.1:2001";
    return false;
  }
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

bool checkServerAddress(const std::string& text, std::string& error) {
  std::string host;
  uint32_t dotted = 0;
  int port = 0;
  return splitServerAddress(text, host, dotted, port, error);
}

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
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
      v = v * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == start || v > 255) return 0;
    ip = (ip << 8) | v;
  }
  return i == text.size() ? ip : 0;
}

TServerClient::TServerClient(Game& g)
    : serverIp(parseDottedIp(defaultServerAddress)), serverPort(protocol::defaultPort), g_(g) {}

// ---------------------------------------------------------------- the poll

int TServerClient::update() {
  if (!connected) return 0;
  if (!socket || !socket->stillConnected()) {
    g_.logLine("Socket lost. Connection gone.");
    connected = 0;
    authorized = 0;
    if (stream) stream->close();
    return 0;
  }
  receive();
  flushOutgoing();
  return 1;
}

int TServerClient::receive() {
  lastPollEmpty_ = false;
  if (!socket || socket->available() == 0) {
    // A reply under way may arrive in pieces: its next byte gets a moment
    // before the receiver gives up on it.
    const bool inReply = inMessage || inAnswer;
    if (!socket || !inReply || socket->waitForByte(replyPieceMs) != media::Wait::Ready) {
      inMessage = 0;
      inAnswer = 0;
      answer.clear();
      lastPollEmpty_ = true;
      return 0;
    }
  }
  const int b = stream ? stream->readByte() : socket->readByte();
  if (b < 0) return 0;
  if (++replyBytes_ > maxReplyBytes) {
    g_.logLine("Reply too long: closing the connection.");
    replyTooLong_ = true;
    inMessage = 0;
    inAnswer = 0;
    answer.clear();
    itemText.clear();
    disconnect();
    return 0;
  }
  const char c = static_cast<char>(b);
  if (!inMessage && !inAnswer) {
    if (c == protocol::answerStart) {
      inAnswer = 1;
    } else if (c == protocol::messageStart) {
      inMessage = 1;
      // Text of an item cut off by an earlier pause is not part of this
      // message's first item.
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
    return 1;
  }
  if (answer.size() < maxAnswer) answer += c;
  return 0;
}

void TServerClient::flushOutgoing() {
  if (outgoing.empty()) return;
  g_.logLine("sending stuff");
  for (const std::string& text : outgoing) {
    g_.logLine("sending this line: " + protocol::loggableCommand(text));
    if (stream) stream->writeBytes(text);
  }
  outgoing.clear();
  // What comes now is the reply to these commands.
  replyBytes_ = 0;
}

void TServerClient::awaitByte(uint32_t ms) {
  if (socket && socket->available() == 0) socket->waitForByte(ms);
}

bool TServerClient::escapePressed() {
  media::Media& m = g_.media;
  m.pumpEvents();
  const bool hit = m.keyHit(media::KEY_ESCAPE) != 0;
  if (hit || m.keyDown(media::KEY_ESCAPE) != 0) escaped_ = true;
  return escaped_;
}

void TServerClient::abandon(const std::string& why) {
  g_.logLine(why);
  if (connected) disconnect();
}

// ---------------------------------------------------------------- connecting

int TServerClient::connect(uint32_t withinMs) {
  media::Media& m = g_.media;
  const uint32_t start = m.millisecs();
  auto left = [&]() -> uint32_t {
    const uint32_t spent = m.millisecs() - start;
    return spent >= withinMs ? 0 : withinMs - spent;
  };
  beginWait();
  replyTooLong_ = false;
  replyBytes_ = 0;
  m.delay(1);
  int attempts = 0;
  for (;;) {
    g_.logLine("this is the createsocket loop");
    if (attempts == connectAttempts || left() == 0 || escapePressed()) return 0;
    if (connected) break;
    socket = m.network().connect(serverIp, serverPort, std::min(tcpAttemptMs, left()));
    if (socket) break;
    g_.logLine("Server not there, retrying");
    ++attempts;
  }

  handshakeReadLeft_ = handshakeReadMs;
  for (int passes = 0;;) {
    if (socket && !connected) {
      stream = media::connectionStream(socket);
      g_.logLine("Connected to " + media::dottedIP(socket->peerIp()));
      connected = 1;
      handshakeStep = 0;
    } else if (socket && connected && !authorized) {
      g_.logLine("handshakin'");
      handshake();
      // A server that hung up will not finish the handshake: no use waiting
      // out the remaining passes.
      if (!authorized && (!stream || stream->eof())) {
        g_.logLine("eof from stream..");
        return 0;
      }
    } else if (socket && connected && authorized) {
      if (!stream) g_.logLine("no stream?");
      if (stream && stream->eof()) g_.logLine("eof from stream..");
      g_.logLine("finally connected & auth'ed..");
      return 1;
    }
    ++passes;
    g_.logLine("connection timer runs to 5000: " + std::to_string(passes));
    if (passes >= handshakePasses || left() == 0 || escapePressed()) return 0;
  }
}

bool TServerClient::readHandshakeReply(std::size_t n) {
  media::Media& m = g_.media;
  lastReply.clear();
  // In slices, so that Escape is read while a slow server trickles its reply.
  constexpr uint32_t sliceMs = 50;
  for (;;) {
    const uint32_t start = m.millisecs();
    std::string piece;
    const std::size_t want = n - lastReply.size();
    const bool ok = socket->readExactly(want, std::min(sliceMs, handshakeReadLeft_), piece);
    lastReply += piece;
    const uint32_t spent = m.millisecs() - start;
    handshakeReadLeft_ = spent >= handshakeReadLeft_ ? 0 : handshakeReadLeft_ - spent;
    if (ok) return true;
    if (handshakeReadLeft_ == 0 || !socket->isOpen() || socket->waitForByte(0) == media::Wait::Closed ||
        escapePressed())
      return false;
  }
}

void TServerClient::handshake() {
  if (!socket || !stream) return;
  if (handshakeStep == 0) {
    stream->writeBytes(protocol::encipheredGreeting());
    handshakeStep = 1;
    return;
  }
  // Steps 1 and 2 wait for the server's reply; a pass that finds none
  // waits a moment for it, so that the passes span seconds, not a burst.
  awaitByte(handshakePollMs);
  if (socket->available() == 0) return;
  if (handshakeStep == 1) {
    if (!readHandshakeReply(protocol::connectionKeyLength)) {
      g_.logLine("NOT AUTHED");
      handshakeStep = 0;
      return;
    }
    connectionKey = protocol::encipherConnectionKey(lastReply);
    stream->writeBytes(protocol::encipheredVersion(connectionKey));
    handshakeStep = 2;
    return;
  }
  const bool complete = readHandshakeReply(protocol::confirmation.size());
  if (complete && protocol::cipherText(lastReply, connectionKey) == protocol::confirmation) {
    g_.logLine("AUTHORIZED!");
    authorized = 1;
  } else {
    g_.logLine("NOT AUTHED");
  }
  handshakeStep = 0;
}

void TServerClient::disconnect() {
  if (socket && socket->stillConnected()) {
    socket->close();
    g_.logLine("Closed socket.");
  }
  if (stream) {
    stream->close();
    g_.logLine("Closed stream.");
  }
  connected = 0;
  g_.logLine("set connected to false");
  authorized = 0;
  g_.logLine("set authorized to false");
  g_.logLine("Disconnected from server on purpose.");
}

// ---------------------------------------------------------------- commands

int TServerClient::sendCommand(const std::string& command) {
  media::Media& m = g_.media;
  beginWait();
  const uint32_t start = m.millisecs();
  bool sent = false;
  int polls = 0;
  for (;;) {
    // Lost, or closed for a reply over the limit.
    if (!authorized) return 0;
    if (!sent) {
      outgoing.push_back(command);
      g_.logLine("Sent '" + protocol::loggableCommand(command) + "' command to server.");
      update();
      sent = true;
      outgoing.clear();
    } else {
      // A poll that found nothing counts toward the limit, after a short
      // wait for a byte: a silent server gives up after about four seconds.
      // A server that keeps sending meets the overall time limit or the
      // limit on a reply's length instead.
      awaitByte(answerPollMs);
      update();
      // An answer counts once its "&" is read: "Success" is no success
      // while more of the answer may follow.
      if (answered(protocol::success)) {
        g_.logLine("Sent command was a success.");
        return 1;
      }
      if (answered(protocol::failure)) {
        g_.logLine("Sent command was a failure.");
        return 0;
      }
      if (polls > answerPolls || m.millisecs() - start >= commandLimitMs) {
        abandon("Sent command timed out.");
        return 0;
      }
      if (escapePressed()) {
        abandon("Sent command given up: Escape.");
        return 0;
      }
    }
    if (lastPollEmpty_ || !connected) {
      ++polls;
      g_.logLine("waiting for server answer in send cmd (until 400): " + std::to_string(polls));
    }
  }
}
