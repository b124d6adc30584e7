#include "web.h"

#include <httplib.h>

#include <asio/post.hpp>

#include <chrono>
#include <future>
#include <mutex>

#include "core/protocol.h"
#include "log.h"
#include "metrics.h"

namespace server {

namespace {

// How long a page waits for the storage before it says so.
constexpr auto storageWait = std::chrono::seconds(10);

// Asks the storage on this (web) thread and waits for the answer, which
// comes back through the event loop like any other.
template <typename T, typename Ask>
std::shared_ptr<const T> ask(Ask&& call) {
  auto answer = std::make_shared<std::promise<std::shared_ptr<const T>>>();
  std::future<std::shared_ptr<const T>> got = answer->get_future();
  call([answer](std::shared_ptr<const T> r) { answer->set_value(std::move(r)); });
  if (got.wait_for(storageWait) != std::future_status::ready) return nullptr;
  return got.get();
}

}  // namespace

WebServer::WebServer(Storage& storage, Metrics& metrics, Log& log, int threads)
    : storage_(storage), metrics_(metrics), log_(log), http_(std::make_unique<httplib::Server>()) {
  httplib::Server& h = *http_;
  h.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // SO_REUSEADDR only: a port another process holds must be refused.
  h.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Short waits for slow clients; an idle keep-alive connection holds a
  // thread, and a stop waits for it.
  h.set_keep_alive_timeout(2);
  h.set_read_timeout(5);
  h.set_write_timeout(5);
  h.set_payload_max_length(4096);
  // Not a page to frame or to run anything in: it has no script at all.
  h.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy",
                          "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
                         {"Cache-Control", "no-cache"}});

  h.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string body;
    serveLeaderboard(body, res.status);
    res.set_content(body, "text/html; charset=utf-8");
  });
  h.Get(R"(/api/levels/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string body;
    serveLevel(req.matches[1].str(), body, res.status);
    res.set_content(body, "application/json");
  });
  h.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  h.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
  });
  h.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    log_.line("http", "peer=" + req.remote_addr + " method=" + Log::quoted(req.method) +
                          " path=" + Log::quoted(req.path) + " status=" + std::to_string(res.status));
  });
}

WebServer::~WebServer() {
  if (http_->is_running()) http_->stop();
  if (thread_.joinable()) thread_.join();
}

bool WebServer::listen(const std::string& address, int port, std::string& error) {
  if (port == 0) {
    port_ = http_->bind_to_any_port(address);
    if (port_ > 0) return true;
  } else if (http_->bind_to_port(address, port)) {
    port_ = port;
    return true;
  }
  error = "cannot serve the web pages on " + address + " port " + std::to_string(port);
  return false;
}

void WebServer::start() {
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    // Every request under way has been answered by now.
    std::function<void()> done;
    asio::io_context* loop = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
      done = std::move(stopped_);
      loop = loop_;
    }
    if (done) asio::post(*loop, std::move(done));
  });
  // A stop must find it running, or it would not end.
  for (int i = 0; i < 5000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebServer::stop(asio::io_context& loop, std::function<void()> done) {
  bool finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished = finished_;
    if (!finished) {
      stopped_ = std::move(done);
      loop_ = &loop;
    }
  }
  if (finished) asio::post(loop, std::move(done));
  http_->stop();
}

void WebServer::serveLeaderboard(std::string& body, int& status) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(pageMutex_);
    if (!page_.empty() && now - pageMade_ < pageLifetime) {
      body = page_;
      return;
    }
  }
  std::shared_ptr<const Leaderboard> board =
      ask<Leaderboard>([this](Storage::BoardDone d) { storage_.leaderboard(pageLevels, std::move(d)); });
  if (!board) {
    status = 503;
    body = "<!doctype html><title>Shardfall</title><p>The leaderboard is not available just now. Try again soon.</p>";
    return;
  }
  body = leaderboardPage(*board);
  std::lock_guard<std::mutex> lock(pageMutex_);
  page_ = body;
  pageMade_ = now;
}

void WebServer::serveLevel(const std::string& level, std::string& body, int& status) {
  if (!protocol::isValidLevelName(level)) {
    status = 400;
    body = R"({"error":"a level name is 1 to 32 printable characters without , ! & @"})";
    return;
  }
  std::shared_ptr<const ScoreTable> table =
      ask<ScoreTable>([this, &level](Storage::TableDone d) { storage_.bestScores(level, std::move(d)); });
  if (!table) {
    status = 503;
    body = R"({"error":"the scores are not available just now"})";
    return;
  }
  body = levelJson(level, *table);
}

}  // namespace server
