// The server's web side, on threads of its own so that no page request ever
// holds up the game's event loop:
//   /                   the leaderboard page: one table per level, no script
//   /api/levels/LEVEL   a level's best rows as JSON
//   /metrics            the figures of Metrics, in the Prometheus text format
// Pages read the storage through the same interface as the game's commands;
// the answer comes back through the loop, which only hands it over.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "storage.h"

namespace httplib {
class Server;
}

namespace server {

class Log;
class Metrics;

class WebServer {
 public:
  // Levels on the page, those with the most players first.
  static constexpr std::size_t pageLevels = 50;
  // The page is made at most this often, however many ask for it, so that
  // visitors cannot keep the storage from the game's commands.
  static constexpr std::chrono::milliseconds pageLifetime{1000};

  WebServer(Storage& storage, Metrics& metrics, Log& log, int threads);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds; false with the reason in `error`.
  bool listen(const std::string& address, int port, std::string& error);
  int port() const { return port_; }
  // Serves on threads of its own until stop().
  void start();
  // Takes no new requests; once those under way are answered, `done` is
  // posted to `loop` (the storage must stay open until then).
  void stop(asio::io_context& loop, std::function<void()> done);

 private:
  void serveLeaderboard(std::string& body, int& status);
  void serveLevel(const std::string& level, std::string& body, int& status);

  Storage& storage_;
  Metrics& metrics_;
  Log& log_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  int port_ = 0;
  std::mutex pageMutex_;
  std::string page_;
  std::chrono::steady_clock::time_point pageMade_{};

  std::mutex mutex_;
  bool finished_ = false;
  std::function<void()> stopped_;
  asio::io_context* loop_ = nullptr;
};

// The page and the JSON, made without a server for the tests of their own.
std::string leaderboardPage(const Leaderboard& board);
std::string levelJson(const std::string& level, const ScoreTable& table);

}  // namespace server
