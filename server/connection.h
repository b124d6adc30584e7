// One client: the handshake, then commands served strictly in order, one at
// a time. While a command waits for the hash pool or the storage, nothing
// more is read from the client, so a client that sends faster than it is
// served is held back by TCP rather than by our memory.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "handshake.h"
#include "storage.h"

namespace server {

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;

  // `proxied`: the peer is a trusted balancer, whose header names the client.
  Connection(Server& server, asio::ip::tcp::socket socket, std::uint64_t id, std::string address, std::string peer,
             bool proxied);
  void start();
  // The server is stopping: finish the command under way, then close.
  void stop();
  void close(const char* reason);
  // Closes the connection if it has been idle for `limit`.
  void closeIfIdle(Clock::time_point now, std::chrono::milliseconds limit);

 private:
  void read();
  // The balancer's header; false if the connection was closed.
  bool readProxyHeader(std::string_view& data);
  void onRead(const asio::error_code& ec, std::size_t n);
  void serve();
  // Serves the commands that have come until one must wait.
  void serveCommands();
  void handle(std::string_view text);
  void createAccount(const protocol::Command& c);
  void upload(const protocol::Command& c);
  void download(const protocol::Command& c);
  void login(const protocol::Command& c);
  // The login's password matched: opens the session and answers its token.
  void openSession(const std::string& fields, const std::string& account, Clock::time_point began);
  void logout(const protocol::Command& c);
  void session(const protocol::Command& c);
  // A recorded run or a level to share: its command line read, its body on
  // the way.
  void startRun(const protocol::Command& c);
  void startPublish(const protocol::Command& c);
  // The memory for a body of the command's size, or null once the command
  // has been answered (too large, or no memory free) and the connection is
  // closing: its body is never read.
  std::shared_ptr<void> holdBody(const protocol::Command& c, std::size_t cap, const char* kind,
                                 const std::string& fields);
  // The account of a session token, for the command under way: answers
  // bad-token (or Fail) itself, after telling `refused` when given, and
  // calls `then` with the account's name only when there is one.
  void withAccount(const char* kind, const std::string& fields, const std::string& token, Clock::time_point began,
                   std::function<void(StoreResult)> refused, std::function<void(const std::string&)> then);
  // Takes what has arrived of the body; true once it is whole (and served).
  bool takeRunBody();
  void verifyRun();
  void publish();
  // A checked level to keep: answers its identity, or why not.
  void store(const std::string& named, Clock::time_point began, SharedLevel shared);
  void withdraw(const protocol::Command& c);
  void listLevels(const protocol::Command& c);
  void sendLevelFile(const protocol::Command& c);
  // The level's best verified run with its recording.
  void sendBestRun(const protocol::Command& c);
  void sendTable(const std::string& fields, const ScoreTable* table, const Clock::time_point* began);
  // The end of a command that had to wait: answer it and go on serving. The
  // answer is `refusal` when given, else Success or Fail; `items` go before
  // it as one message.
  void finish(const char* kind, const std::string& fields, const char* failReason, Clock::time_point began,
              std::string_view refusal = {}, const std::vector<std::string>* items = nullptr);
  // The command under way now waits for the storage, at most until the
  // deadline; the ticket tells its completion whether it is still awaited.
  std::uint32_t awaitStorage(const char* kind, std::string fields, Clock::time_point began);
  // True (once) if the command with `ticket` still waits for its answer.
  bool takeAnswer(std::uint32_t ticket);
  void storageTimedOut();
  void logCommand(const char* kind, const std::string& fields, const char* failReason, const Clock::time_point* began);
  void flush();
  // Stopping and no command under way: closes once the answers already made
  // are sent whole, so that a client that reads slowly gets them all.
  void closeOnceSent();
  void armTimer();

  Server& server_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t id_;
  std::string address_;  // the client's address, for the limits per address
  std::string peer_;     // address:port, for the log
  bool awaitingProxy_;   // a balancer's header comes first
  bool admitted_;        // counted against its address
  std::string proxyIn_;  // the header as far as it has come
  Clock::time_point lastActive_;
  std::unique_ptr<ServerHandshake> handshake_;
  protocol::CommandReader reader_;
  std::string out_;  // replies the socket has not taken yet
  // A recording sent whole in a reply (it may be megabytes) holds its room
  // in the recordings' memory, and nothing more is read from the client,
  // until the socket has taken it: a client that asks and does not read is
  // held back by TCP. `outAllowance_`: its size, beyond the output limit.
  std::shared_ptr<void> outHold_;
  std::size_t outAllowance_ = 0;
  bool draining_ = false;
  Clock::time_point deadline_;
  struct Waiting {
    const char* kind;
    std::string fields;
    Clock::time_point began, deadline;
  };
  std::unique_ptr<Waiting> waiting_;  // a command waiting for the storage
  struct PendingRun {
    bool publish = false;  // a level to share: `level` is its title
    std::string token, level;
    double time = 0;
    std::int32_t score = 0;
    std::size_t size = 0;
    std::string body;
    Clock::time_point began;
    std::shared_ptr<void> hold;  // its place in the recordings' memory
  };
  std::unique_ptr<PendingRun> run_;  // a recorded run whose body is arriving
  std::uint32_t tickets_ = 0;
  bool reading_ = false, writing_ = false, busy_ = false, closed_ = false, stopping_ = false;
  std::array<char, 512> in_;
};

}  // namespace server
