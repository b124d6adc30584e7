// The server's web side, on threads of its own so that no page request ever
// holds up the game's event loop:
//   /                   the leaderboard page: one table per level, no script
//   /api/levels/LEVEL   a level's best rows as JSON
//   /runs/ID.sfr        the recording kept with a verified result
//   /levels             the shared levels, each with a picture of its bricks
//                       (?order=played: the most played first)
//   /levels/ID          a shared level's leaderboard
//   /levels/ID.lvl      a shared level's file
//   /api/shared-levels  the shared levels as JSON (?order=played too)
//   /metrics            the figures of Metrics, in the Prometheus text format
//   /ready              200 while the server takes players, 503 once it is
//                       stopping: what a balancer's health check asks
// Pages read the storage through the same interface as the game's commands;
// the answer comes back through the loop, which only hands it over.
//
// One thread of its own does every read and write on the web port: a request
// is read whole (within a time limit and a size limit) before a worker thread
// sees it, and the worker writes its answer to memory, which that thread then
// sends. So a slow or stalled client holds a connection, never a worker, and
// /metrics answers however many clients dawdle.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "level/level_file.h"
#include "storage.h"

namespace server {

class Log;
class Metrics;
class HttpEngine;
class WebConnection;

class WebServer {
 public:
  // Levels on the page, those with the most players first.
  static constexpr std::size_t pageLevels = 50;
  // Shared levels on their page and in their JSON.
  static constexpr std::size_t pageSharedLevels = 30;
  // The page is made at most this often, however many ask for it, so that
  // visitors cannot keep the storage from the game's commands.
  static constexpr std::chrono::milliseconds pageLifetime{1000};
  // A request's line and headers together; more is answered 431.
  static constexpr std::size_t maxHead = 8192;
  // A request body (none of our pages takes one); more is answered 413.
  static constexpr std::size_t maxBody = 4096;
  // Web connections open at once; more are closed as they come.
  static constexpr std::size_t maxConnections = 512;
  // Requests on one kept-alive connection.
  static constexpr int maxRequestsPerConnection = 100;

  // `timeout`: the time a client has to send a whole request (from its
  // connection or from the previous answer) and to take the answer.
  // `storageWait`: how long a page waits for the storage before it says the
  // scores are away. `testFaults`: /api/levels/fault-web throws (tests only).
  WebServer(Storage& storage, Metrics& metrics, Log& log, int threads, std::chrono::milliseconds timeout,
            std::chrono::milliseconds storageWait, bool testFaults = false);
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
  // From any thread: /ready answers 503 from now on.
  void notReady() { ready_ = false; }

 private:
  friend class WebConnection;
  void accept();
  // On a worker thread: the answer to one whole request.
  std::string answer(const std::string& request, const std::string& peerIp, int peerPort, bool closeAfter,
                     bool& closeAsked);
  void logRequest(const std::string& peerIp, const std::string& method, const std::string& path, int status);
  void forget(const std::shared_ptr<WebConnection>& c);
  void serveLeaderboard(std::string& body, int& status);
  void serveLevel(const std::string& level, std::string& body, int& status);
  void serveSharedLevels(LevelOrder order, bool json, std::string& body, int& status);
  void serveSharedLevel(const std::string& id, std::string& body, int& status);

  Storage& storage_;
  Metrics& metrics_;
  Log& log_;
  std::chrono::milliseconds timeout_;
  // A page waits no longer for the storage than a player's command does: a
  // hung database must not hold the web threads (and with them /metrics).
  std::chrono::milliseconds storageWait_;
  bool testFaults_;
  std::unique_ptr<HttpEngine> http_;
  asio::io_context io_{1};
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::steady_timer retry_{io_};  // accepting again after running out of descriptors
  asio::thread_pool workers_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> ready_{true};
  std::mutex pageMutex_;
  std::string page_;
  std::chrono::steady_clock::time_point pageMade_{};
  // The shared levels' pages, newest and most played, made as seldom.
  std::string levelsPage_[2];
  std::chrono::steady_clock::time_point levelsPageMade_[2]{};

  // What the request parser saw of the request a worker thread is answering,
  // for its log line: it reports through a callback that knows no peer.
  struct Seen {
    std::string method, path;
    int status = 0;
  };
  std::mutex seenMutex_;
  std::map<std::thread::id, Seen> seen_;

  // Touched on the web's own thread only.
  std::unordered_set<std::shared_ptr<WebConnection>> connections_;
  bool stopping_ = false;
  std::function<void()> stopped_;
  asio::io_context* loop_ = nullptr;
};

// A level's bricks drawn as an inline SVG element (no script, nothing to
// fetch): each brick a rectangle of its shape's size in its colour and
// alpha, in the order the game draws them. Made once, when the level is
// published.
std::string levelPicture(const std::vector<LevelRecord>& records);

// The page and the JSON, made without a server for the tests of their own.
std::string leaderboardPage(const Leaderboard& board);
std::string levelJson(const std::string& level, const ScoreTable& table);
std::string sharedLevelsPage(const SharedLevels& levels, LevelOrder order);
std::string sharedLevelsJson(const SharedLevels& levels);

}  // namespace server
