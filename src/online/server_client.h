// src/online: the game's online services. The connection to the game server
// (here), the login box that creates an account (login_box.h) and the online
// highscores (highscores.h). Code in src/online includes src/core, src/media
// and the other folders of its layer (src/game, src/level, src/ui); the bytes
// on the wire (cipher, keys, handshake texts, command words, reply framing)
// are core/protocol.h, shared with the server.
//
// TServerClient: the one connection to the game server. It connects and
// runs the enciphered handshake, queues and writes commands, and reads the
// server's replies one byte per poll. Everything runs on the game thread:
// connect() and sendCommand() hold the frame until they are done, each
// bounded in time; update() is the per-frame poll.
#pragma once

#include <cstddef>
#include <cstdint>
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

class TServerClient {
 public:
  // Limits of the waits. A poll that finds nothing waits this long for a
  // byte: in the handshake, between the answer polls of sendCommand, and
  // inside a reply (a longer pause there resets the receiver).
  static constexpr uint32_t handshakePollMs = 1;
  static constexpr uint32_t answerPollMs = 10;
  static constexpr uint32_t replyPieceMs = 50;
  // The two fixed-length handshake reads together.
  static constexpr uint32_t handshakeReadMs = 5000;
  // One TCP connection attempt; five of them stay within 15 s.
  static constexpr uint32_t tcpAttemptMs = 2900;
  static constexpr int connectAttempts = 5;
  static constexpr int handshakePasses = 5000;
  static constexpr int answerPolls = 400;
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
  // The overall limit of one command's wait, from the moment it is written:
  // a server that trickles bytes, each within the pause allowed inside a
  // reply, is given no longer than a silent one is (about 4 s of polls).
  static constexpr uint32_t commandLimitMs = 5000;

  explicit TServerClient(Game& g);

  uint32_t serverIp;
  int serverPort;
  int authorized = 0;
  int connected = 0;
  media::ConnectionPtr socket;
  media::StreamPtr stream;
  int handshakeStep = 0;
  std::string lastReply;
  std::string connectionKey;
  int inMessage = 0;
  int inAnswer = 0;
  std::string answer;
  std::string itemText;
  std::vector<std::string> receivedItems;
  std::vector<std::string> outgoing;

  // The per-frame poll: 1 while the connection is alive.
  int update();
  // Opens the connection and runs the handshake; 1 once authorised. Gives up
  // within `withinMs` (a connection attempt is cut short to fit).
  int connect(uint32_t withinMs = connectLimitMs);
  void disconnect();
  // One step of the handshake.
  void handshake();
  void flushOutgoing();
  // Sends one command and waits for its answer: 1 on "Success". A command
  // given up (no answer in time, Escape, a reply over the limit) closes the
  // connection: replies carry no request number, so a late reply would
  // otherwise be taken for the next command's answer.
  int sendCommand(const std::string& command);
  // Pumps the window's events and looks for Escape: true once the player
  // has pressed or held it since the current wait began. Every loop that
  // waits for the server asks, so the player can always give up waiting.
  bool escapePressed();
  // A new wait begins: an Escape of an earlier one no longer counts.
  // connect() and sendCommand() begin their own.
  void beginWait() { escaped_ = false; }
  // The connection was closed because a reply ran past maxReplyBytes; stays
  // set until the next connect().
  bool replyTooLong() const { return replyTooLong_; }
  // Reads and interprets at most one byte: 1 when an item message or an
  // answer has just ended.
  int receive();
  // The last answer is complete (its "&" has been read) and is `word`.
  bool answered(std::string_view word) const { return !inAnswer && answer == word; }
  // Waits up to `ms` for a byte when none is waiting: what a loop waiting
  // for an answer does between its polls instead of spinning.
  void awaitByte(uint32_t ms);

  // The TCP attempts and the handshake of one connect() at most.
  static constexpr uint32_t connectLimitMs = connectAttempts * tcpAttemptMs + handshakeReadMs + 1000;

 private:
  // Reads exactly n handshake bytes into lastReply within what is left of
  // the handshake's read time.
  bool readHandshakeReply(std::size_t n);

  // Gives up the command under way: closes the connection (see sendCommand).
  void abandon(const std::string& why);

  Game& g_;
  bool lastPollEmpty_ = false;    // the last receive() found no byte
  bool escaped_ = false;          // Escape seen during the current wait
  bool replyTooLong_ = false;
  std::size_t replyBytes_ = 0;    // bytes read since the last command went out
  uint32_t handshakeReadLeft_ = handshakeReadMs;
};
