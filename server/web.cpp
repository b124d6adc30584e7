/*
 * Serves the web port from one asio thread that owns every socket. That thread accepts clients,
 * reads each request whole under the head, body and time limits, and hands the bytes to a thread
 * pool. A worker runs the httplib router over an in-memory stream, and the web thread writes back
 * the answer it made. Route handlers ask the storage through callbacks and block on a future
 * bounded by storageWait_, so a slow store yields 503. Connection state and the connection set are
 * touched only on the web thread. Workers share only the page caches and the per-thread parser
 * reports, each under its own mutex.
 */
#include "web.h"

#include <httplib.h>

#include <asio/post.hpp>

#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>

#include "core/protocol.h"
#include "log.h"
#include "metrics.h"

namespace server {

namespace {

// Asks the storage on this (web) thread and waits for the answer, which
// comes back through the event loop like any other.
template <typename T, typename Ask>
std::shared_ptr<const T> ask(Ask&& call, std::chrono::milliseconds storageWait) {
  // The promise lives in a shared_ptr held by the callback, so an answer that arrives after the
  // wait has given up still fills a live promise rather than a destroyed one.
  auto answer = std::make_shared<std::promise<std::shared_ptr<const T>>>();
  std::future<std::shared_ptr<const T>> got = answer->get_future();
  call([answer](std::shared_ptr<const T> r) { answer->set_value(std::move(r)); });
  // On timeout the caller gets nullptr, which every page turns into a 503; the storage's later
  // answer is simply dropped.
  if (got.wait_for(storageWait) != std::future_status::ready) return nullptr;
  return got.get();
}

// The same for the calls of shared levels, whose answers come in two parts.
struct LevelsAnswer {
  StoreResult result = StoreResult::Failed;
  std::shared_ptr<const SharedLevels> levels;
};

template <typename Ask>
LevelsAnswer askLevels(Ask&& call, std::chrono::milliseconds storageWait) {
  // The storage's two-argument reply is packed into one immutable LevelsAnswer so that the
  // single-value ask() can wait for it.
  std::shared_ptr<const LevelsAnswer> got = ask<LevelsAnswer>(
      [&call](auto done) {
        call([done](StoreResult r, std::shared_ptr<const SharedLevels> levels) {
          done(std::make_shared<const LevelsAnswer>(LevelsAnswer{r, std::move(levels)}));
        });
      },
      storageWait);
  // A timeout leaves the default answer, Failed with no levels, which every caller turns into a
  // 503.
  return got ? *got : LevelsAnswer{};
}

LevelOrder orderOf(const httplib::Request& req) {
  // Only the exact value "played" picks that order; a missing or unknown value falls back to
  // newest.
  return req.get_param_value("order") == "played" ? LevelOrder::Played : LevelOrder::Newest;
}

}  // namespace

// The request parser and router, fed requests that have arrived whole and
// writing its answers to memory: it never touches a socket.
class HttpEngine : public httplib::Server {
 public:
  using httplib::Server::process_request;
};

namespace {

// An httplib stream over one request already held in memory: reads hand out its bytes once and
// then report none, writes append to the caller's string, and there is no socket behind it.
class MemoryStream : public httplib::Stream {
 public:
  MemoryStream(std::string_view in, std::string& out, const std::string& ip, int port)
      : in_(in), out_(out), ip_(ip), port_(port) {}
  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    // Clamped to what is left, so a read at the end returns 0 instead of copying past the view.
    size = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, size);
    pos_ += size;
    return static_cast<ssize_t>(size);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = ip_;
    port = port_;
  }
  // No local endpoint is known here: it reports an empty address and port 0.
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  // These view the caller's strings, so the stream must not outlive them; answer() keeps the
  // request, the output and the peer address alive for the whole of process_request.
  std::string_view in_;
  std::size_t pos_ = 0;
  std::string& out_;
  const std::string& ip_;
  int port_;
};

// The length a request's head announces for its body, 0 if none.
std::size_t contentLength(std::string_view head) {
  // The search runs on a lowercased copy so the header name matches in any case; the leading CRLF
  // anchors it to the start of a header line.
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  // Skips the 17 characters of the CRLF plus "content-length:".
  at += 17;
  while (at < lower.size() && (lower[at] == ' ' || lower[at] == '\t')) ++at;
  std::size_t n = 0;
  bool any = false;
  // Stops adding digits once n passes 2^30, so a huge number cannot overflow; anything that large
  // is far over maxBody and is refused. Example: "Content-Length: 12" gives 12, and a header with
  // no digits gives 0.
  for (; at < lower.size() && lower[at] >= '0' && lower[at] <= '9' && n <= (1u << 30); ++at, any = true)
    n = n * 10 + static_cast<std::size_t>(lower[at] - '0');
  return any ? n : 0;
}

}  // namespace

// One client of the web port, on the web's own thread: reads a whole
// request, lets a worker answer it, writes the answer, and again.
class WebConnection : public std::enable_shared_from_this<WebConnection> {
 public:
  // The peer's address is read once, for the log lines and the parser; if the socket has already
  // failed, ip_ stays empty and port_ stays 0.
  WebConnection(WebServer& web, asio::ip::tcp::socket socket) : web_(web), socket_(std::move(socket)), timer_(web.io_) {
    asio::error_code ec;
    asio::ip::tcp::endpoint peer = socket_.remote_endpoint(ec);
    if (!ec) {
      ip_ = peer.address().to_string();
      port_ = peer.port();
    }
  }

  void start() {
    // The deadline starts at connection time, so a client that never sends anything is closed
    // after timeout_.
    armDeadline();
    next();
  }

  // The web side is stopping: a connection between requests goes now, one
  // being answered once its answer is out.
  void stop() {
    // A connection that is answering or writing is closed later by send()'s completion, which
    // checks stopping_ once the answer is out.
    if (!answering_ && !writing_) close();
  }

  void close() {
    // The guard lets the timer, a failed read and a finished write all call close(), with only the
    // first call acting.
    if (closed_) return;
    closed_ = true;
    asio::error_code ec;
    socket_.shutdown(asio::socket_base::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
    // Removing it from the server's set drops the server's reference; pending handlers hold their
    // own and return as soon as they see closed_.
    web_.forget(shared_from_this());
  }

 private:
  void armDeadline() {
    // Setting a new expiry cancels the previous wait, which then completes with an error and
    // returns at once.
    timer_.expires_after(web_.timeout_);
    timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
      // While a worker is answering, the deadline is ignored; send() rearms it once the answer
      // arrives.
      if (ec || self->closed_ || self->answering_) return;
      // There are three cases: an idle connection with nothing buffered is closed silently, a
      // half-sent request gets a 408, and a client too slow to take its answer is just closed.
      if (!self->writing_ && !self->in_.empty()) {
        // Part of a request and no more within the limit.
        self->web_.logRequest(self->ip_, "", "", 408);
        self->writing_ = true;
        self->closeAfter_ = true;
        self->out_ = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        asio::error_code e;
        // The socket is made non-blocking so this one write can never stall the web thread on a
        // client that reads nothing.
        self->socket_.non_blocking(true, e);
        self->socket_.write_some(asio::buffer(self->out_), e);  // best effort: it is not reading either
      }
      self->close();
    });
  }

  // The next request from what has arrived, or more reading.
  void next() {
    if (closed_) return;
    if (web_.stopping_) {
      close();
      return;
    }
    // Whatever follows this request stays in in_, so pipelined requests are served one after
    // another from the buffer.
    std::size_t end = in_.find("\r\n\r\n");
    if (end == std::string::npos) {
      // There is no blank line yet but more than maxHead bytes are buffered, so the head can only
      // be too large.
      if (in_.size() > WebServer::maxHead) {
        refuse(431, "Request Header Fields Too Large");
        return;
      }
      read();
      return;
    }
    // Example: a blank line found at offset 100 makes the head 104 bytes, and a Content-Length of
    // 10 then makes the whole request 114 bytes.
    std::size_t head = end + 4;
    if (head > WebServer::maxHead) {
      refuse(431, "Request Header Fields Too Large");
      return;
    }
    std::size_t body = contentLength(std::string_view(in_).substr(0, head));
    std::size_t whole = head + body;
    // The count is taken before the body is known to be complete and is undone below if more must
    // be read, so each request counts once; the 100th request on a connection is marked last.
    bool lastOne = ++served_ >= WebServer::maxRequestsPerConnection;
    if (body > WebServer::maxBody) {
      // The parser answers 413 from the head alone; the rest is not read.
      whole = head;
      lastOne = true;
    } else if (in_.size() < whole) {
      // Undoes the count, because this request is counted again when next() sees it whole.
      --served_;
      read();
      return;
    }
    dispatch(in_.substr(0, whole), lastOne);
    // The request was copied out before the erase; the next one in the buffer is looked at only
    // after this answer has been written.
    in_.erase(0, whole);
  }

  void read() {
    // Each call reads at most one 4096-byte chunk, and next() then decides whether more is needed.
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
      if (self->closed_) return;
      if (ec) {
        self->close();
        return;
      }
      self->in_.append(self->chunk_.data(), n);
      self->next();
    });
  }

  void dispatch(std::string request, bool lastOne) {
    // Set on the web thread, this flag keeps both stop() and the deadline from closing the
    // connection while a worker is answering it.
    answering_ = true;
    // The worker gets its own copy of the request and a shared reference to the connection, so the
    // connection lives at least as long as the worker uses it.
    asio::post(web_.workers_, [self = shared_from_this(), request = std::move(request), lastOne] {
      bool closeAsked = false;
      std::string out;
      try {
        out = self->web_.answer(request, self->ip_, self->port_, lastOne, closeAsked);
      } catch (const std::exception& e) {
        // This request fails; the thread goes on with the next.
        self->web_.log_.line("internal-error", "thread=web error=" + Log::quoted(e.what()));
        out = "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        closeAsked = true;
      }
      // The answer comes back through io_, so answering_, the buffers and the socket are only ever
      // touched on the web thread.
      asio::post(self->web_.io_, [self, out = std::move(out), close = lastOne || closeAsked]() mutable {
        self->answering_ = false;
        // If the connection was closed meanwhile, for example by a stop, the answer is dropped.
        if (self->closed_) return;
        self->send(std::move(out), close);
      });
    });
  }

  void refuse(int status, const char* text) {
    web_.logRequest(ip_, "", "", status);
    // A refusal always closes the connection, since the rest of an oversized head is never read.
    send("HTTP/1.1 " + std::to_string(status) + " " + text + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", true);
  }

  void send(std::string out, bool closeAfter) {
    if (out.empty()) {  // the parser found no request at all
      close();
      return;
    }
    out_ = std::move(out);
    closeAfter_ = closeAfter;
    writing_ = true;
    // The timer is rearmed so that the client has timeout_ to take the whole answer.
    armDeadline();
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
      self->writing_ = false;
      if (self->closed_) return;
      // After a write, the connection closes on an error, when the answer asked for it, or when
      // the server is stopping; otherwise it waits for the next request.
      if (ec || self->closeAfter_ || self->web_.stopping_) {
        self->close();
        return;
      }
      self->out_.clear();
      // The next request gets a fresh timeout_, counted from the end of this answer.
      self->armDeadline();
      self->next();
    });
  }

  WebServer& web_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  std::string ip_;
  int port_ = 0;
  std::string in_, out_;
  // The buffer that each async_read_some fills; in_ gathers the bytes across reads.
  std::array<char, 4096> chunk_;
  // Requests begun on this connection, compared against maxRequestsPerConnection.
  int served_ = 0;
  // All four flags are read and written on the web thread only.
  bool answering_ = false, writing_ = false, closeAfter_ = false, closed_ = false;
};

WebServer::WebServer(Storage& storage, Metrics& metrics, Log& log, int threads, std::chrono::milliseconds timeout,
                     std::chrono::milliseconds storageWait, bool testFaults)
    : storage_(storage),
      metrics_(metrics),
      log_(log),
      timeout_(timeout),
      storageWait_(storageWait),
      testFaults_(testFaults),
      http_(std::make_unique<HttpEngine>()),
      workers_(static_cast<std::size_t>(threads)) {
  httplib::Server& h = *http_;
  // The parser refuses longer bodies itself with a 413, the same limit that next() uses when it
  // stops reading a body.
  h.set_payload_max_length(maxBody);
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
  // At most 18 digits keeps the id within the range that std::stoll can return.
  h.Get(R"(/runs/(\d{1,18})\.sfr)", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const Recording> rec = ask<Recording>(
        [this, id = std::stoll(req.matches[1].str())](Storage::RecordingDone d) { storage_.recording(id, std::move(d)); },
        storageWait_);
    // nullptr means the storage did not answer within storageWait_, while found being false means
    // it answered and has no such recording.
    if (!rec) {
      res.status = 503;
      res.set_content("the recording is not available just now\n", "text/plain; charset=utf-8");
    } else if (!rec->found) {
      res.status = 404;
      res.set_content("no such recording\n", "text/plain; charset=utf-8");
    } else {
      res.set_header("Content-Disposition", "attachment; filename=\"run-" + req.matches[1].str() + ".sfr\"");
      res.set_content(rec->bytes, "application/octet-stream");
      metrics_.runDownload(true);
    }
  });
  h.Get("/levels", [this](const httplib::Request& req, httplib::Response& res) {
    std::string body;
    serveSharedLevels(orderOf(req), false, body, res.status);
    res.set_content(body, "text/html; charset=utf-8");
  });
  h.Get("/api/shared-levels", [this](const httplib::Request& req, httplib::Response& res) {
    std::string body;
    serveSharedLevels(orderOf(req), true, body, res.status);
    res.set_content(body, "application/json");
  });
  h.Get(R"(/levels/([0-9a-f]{12})\.lvl)", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1].str();
    // id is captured by reference, which works because the lambda is called before askLevels
    // returns and the storage's callback does not capture it.
    LevelsAnswer a = askLevels(
        [this, &id](Storage::LevelsDone d) { storage_.sharedLevelFile(id, true, std::move(d)); }, storageWait_);
    if (a.result == StoreResult::Missing) {
      res.status = 404;
      res.set_content("no such shared level\n", "text/plain; charset=utf-8");
    } else if (a.result != StoreResult::Done || !a.levels || a.levels->empty()) {
      res.status = 503;
      res.set_content("the level is not available just now\n", "text/plain; charset=utf-8");
    } else {
      metrics_.levelDownload(true);
      res.set_header("Content-Disposition", "attachment; filename=\"" + id + ".lvl\"");
      res.set_content(a.levels->front().bytes, "application/octet-stream");
    }
  });
  h.Get(R"(/levels/([0-9a-f]{12}))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string body;
    serveSharedLevel(req.matches[1].str(), body, res.status);
    res.set_content(body, "text/html; charset=utf-8");
  });
  h.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  h.Get("/ready", [this](const httplib::Request&, httplib::Response& res) {
    // The flag is read once, so the status and the body agree even if notReady() runs in between.
    bool ready = ready_;
    res.status = ready ? 200 : 503;
    res.set_content(ready ? "ready\n" : "stopping\n", "text/plain; charset=utf-8");
  });
  // Exceptions from route handlers end up here: they are logged with their message and answered
  // with a 500, and the worker goes on.
  h.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    std::string what = "unknown";
    try {
      std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log_.line("internal-error", "thread=web error=" + Log::quoted(what));
    res.status = 500;
    res.set_content("500\n", "text/plain; charset=utf-8");
  });
  h.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only bodies that a handler left empty are filled, so the 404s and 503s that carry their own
    // text keep it.
    if (res.body.empty()) res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
  });
  // The parser's own report of each answer; the line is written once the
  // answer is made, where the peer is known even for a request it could not
  // read.
  h.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard<std::mutex> lock(seenMutex_);
    // The report is keyed by thread so that answer(), on this same worker thread, can find it
    // after process_request returns; each worker handles one request at a time.
    seen_[std::this_thread::get_id()] = Seen{req.method, req.path, res.status};
  });
}

WebServer::~WebServer() {
  asio::error_code ec;
  // The acceptor closes and io_ stops so that the web thread's run() returns and the thread can be
  // joined; the worker pool is joined last.
  acceptor_.close(ec);
  io_.stop();
  if (thread_.joinable()) thread_.join();
  workers_.join();
}

bool WebServer::listen(const std::string& address, int port, std::string& error) {
  asio::error_code ec;
  asio::ip::address at = asio::ip::make_address(address, ec);
  asio::ip::tcp::endpoint endpoint(at, static_cast<unsigned short>(port));
  // Each step runs only if every earlier one succeeded, so ec holds the first failure for the
  // message.
  if (!ec) acceptor_.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only: a port another process holds must be refused.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot serve the web pages on " + address + " port " + std::to_string(port) + ": " + ec.message();
    return false;
  }
  // This is the port actually bound, which differs from the one asked for when port 0 lets the
  // system choose.
  port_ = acceptor_.local_endpoint(ec).port();
  return true;
}

void WebServer::start() {
  // The first accept is queued before the thread starts, so io_.run() has work waiting and does
  // not return at once.
  accept();
  thread_ = std::thread([this] {
    // A failure in one connection's handler must not end every page.
    for (;;) {
      try {
        // run() returns once io_ is stopped or has no work left, which ends the thread; an
        // exception from a handler instead restarts it.
        io_.run();
        return;
      } catch (const std::exception& e) {
        log_.line("internal-error", "thread=web error=" + Log::quoted(e.what()));
      }
    }
  });
}

void WebServer::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    // Once the server is stopping, or after the acceptor has been closed, no further accept is
    // queued, which lets run() finish.
    if (stopping_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors: try again shortly rather than spin.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const asio::error_code& e) {
        if (!e && !stopping_) accept();
      });
      return;
    }
    {
      // Over the limit, the socket is closed at once, before any byte of it is read.
      if (connections_.size() >= maxConnections) {
        asio::error_code e;
        socket.close(e);
      } else {
        asio::error_code e;
        // Turns off Nagle's algorithm so that each answer goes out without waiting for more data.
        socket.set_option(asio::ip::tcp::no_delay(true), e);
        auto c = std::make_shared<WebConnection>(*this, std::move(socket));
        connections_.insert(c);
        c->start();
      }
    }
    // The accept is always rearmed, so one refused or failed client does not stop the listening.
    accept();
  });
}

void WebServer::forget(const std::shared_ptr<WebConnection>& c) {
  connections_.erase(c);
  // The stop callback runs once: it is posted when the last connection goes and then cleared, so a
  // later forget() cannot post it again.
  if (stopping_ && connections_.empty() && stopped_) {
    asio::post(*loop_, std::move(stopped_));
    stopped_ = nullptr;
  }
}

void WebServer::stop(asio::io_context& loop, std::function<void()> done) {
  // Posted so that stopping_, the acceptor and the connection set change only on the web thread;
  // loop is kept as a pointer, so it must outlive the stop.
  asio::post(io_, [this, &loop, done = std::move(done)]() mutable {
    stopping_ = true;
    loop_ = &loop;
    stopped_ = std::move(done);
    asio::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
    // The loop runs over a copy, because closing a connection erases it from connections_ through
    // forget().
    std::vector<std::shared_ptr<WebConnection>> all(connections_.begin(), connections_.end());
    for (auto& c : all) c->stop();
    // With no connections left, the callback is posted here, since no forget() will come to do it.
    if (connections_.empty() && stopped_) {
      asio::post(*loop_, std::move(stopped_));
      stopped_ = nullptr;
    }
  });
}

std::string WebServer::answer(const std::string& request, const std::string& peerIp, int peerPort, bool closeAfter,
                              bool& closeAsked) {
  std::string out;
  MemoryStream stream(request, out, peerIp, peerPort);
  // closeAfter marks this as the last request on the connection, and closeAsked comes back set
  // when the parser ends the connection itself.
  http_->process_request(stream, closeAfter, closeAsked, nullptr);
  Seen seen;
  bool answered = false;
  {
    std::lock_guard<std::mutex> lock(seenMutex_);
    // The entry is taken and erased so that it cannot be mistaken for the next request's on this
    // thread; if the parser never called its logger, there is no entry and no log line.
    auto it = seen_.find(std::this_thread::get_id());
    if (it != seen_.end()) {
      seen = std::move(it->second);
      seen_.erase(it);
      answered = true;
    }
  }
  if (answered) logRequest(peerIp, seen.method, seen.path, seen.status);
  return out;
}

void WebServer::logRequest(const std::string& peerIp, const std::string& method, const std::string& path,
                           int status) {
  log_.detail("http", "peer=" + peerIp + " method=" + Log::quoted(method) + " path=" + Log::quoted(path) +
                        " status=" + std::to_string(status));
}

void WebServer::serveLeaderboard(std::string& body, int& status) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(pageMutex_);
    // The cached page is served while it is younger than pageLifetime. The lock is not held while
    // the storage is asked, so two requests may both build the page, and the later one is cached.
    if (!page_.empty() && now - pageMade_ < pageLifetime) {
      body = page_;
      return;
    }
  }
  std::shared_ptr<const Leaderboard> board =
      ask<Leaderboard>([this](Storage::BoardDone d) { storage_.leaderboard(pageLevels, std::move(d)); }, storageWait_);
  // A failed ask is not cached, so the next request tries the storage again.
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

void WebServer::serveSharedLevels(LevelOrder order, bool json, std::string& body, int& status) {
  // Cache slot 0 holds the page in newest order and slot 1 the page in most-played order.
  const std::size_t k = order == LevelOrder::Newest ? 0 : 1;
  auto now = std::chrono::steady_clock::now();
  // Only the HTML page is cached; the JSON is asked for on every request.
  if (!json) {
    std::lock_guard<std::mutex> lock(pageMutex_);
    if (!levelsPage_[k].empty() && now - levelsPageMade_[k] < pageLifetime) {
      body = levelsPage_[k];
      return;
    }
  }
  LevelsAnswer a = askLevels(
      [this, order, json](Storage::LevelsDone d) { storage_.sharedLevels(order, pageSharedLevels, !json, std::move(d)); },
      storageWait_);
  // A timeout, a failure or a missing list all give a 503 in the format that was requested.
  if (a.result != StoreResult::Done || !a.levels) {
    status = 503;
    body = json ? R"({"error":"the shared levels are not available just now"})"
                : "<!doctype html><title>Shardfall</title><p>The shared levels are not available just now. Try again "
                  "soon.</p>";
    return;
  }
  if (json) {
    body = sharedLevelsJson(*a.levels);
    return;
  }
  body = sharedLevelsPage(*a.levels, order);
  std::lock_guard<std::mutex> lock(pageMutex_);
  levelsPage_[k] = body;
  levelsPageMade_[k] = now;
}

void WebServer::serveSharedLevel(const std::string& id, std::string& body, int& status) {
  LevelsAnswer a =
      askLevels([this, &id](Storage::LevelsDone d) { storage_.sharedLevelFile(id, false, std::move(d)); }, storageWait_);
  std::shared_ptr<const ScoreTable> table;
  // Scores are asked for only when the level exists, and a cached table, when there is one, saves
  // a round trip to the storage.
  if (a.result == StoreResult::Done) {
    table = storage_.cachedScores(id);
    if (!table)
      table = ask<ScoreTable>([this, &id](Storage::TableDone d) { storage_.bestScores(id, std::move(d)); },
                              storageWait_);
  }
  // Missing is checked before the scores, so an unknown id gives a 404 even though no table was
  // fetched.
  if (a.result == StoreResult::Missing) {
    status = 404;
    body = "<!doctype html><title>Shardfall</title><p>There is no such shared level. <a href=\"/levels\">The shared "
           "levels</a></p>";
    return;
  }
  if (!table || !a.levels || a.levels->empty()) {
    status = 503;
    body = "<!doctype html><title>Shardfall</title><p>The level is not available just now. Try again soon.</p>";
    return;
  }
  const SharedLevel& l = a.levels->front();
  // This reuses the leaderboard page with one level: its title shows as "T by A", and with one
  // level and a total of one, the page shows neither the level links nor the more-levels note.
  Leaderboard board;
  board.levels.push_back({id, static_cast<std::size_t>(l.players), table, l.title + " by " + l.author});
  board.totalLevels = 1;
  body = leaderboardPage(board);
}

void WebServer::serveLevel(const std::string& level, std::string& body, int& status) {
  // Names are checked before any storage call, so an invalid name costs nothing more than the 400.
  if (!protocol::isValidLevelName(level)) {
    status = 400;
    body = R"({"error":"a level name is 1 to 32 printable characters without , ! & @"})";
    return;
  }
  // Throws only in tests, to exercise the router's exception handler and its 500.
  if (testFaults_ && level == "fault-web") throw std::bad_alloc();
  std::shared_ptr<const ScoreTable> table = storage_.cachedScores(level);
  if (!table)
    table = ask<ScoreTable>([this, &level](Storage::TableDone d) { storage_.bestScores(level, std::move(d)); },
                            storageWait_);
  if (!table) {
    status = 503;
    body = R"({"error":"the scores are not available just now"})";
    return;
  }
  body = levelJson(level, *table);
}

}  // namespace server
