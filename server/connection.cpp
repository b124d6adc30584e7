#include "connection.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "log.h"
#include "proxy_header.h"
#include "server.h"

namespace server {

using protocol::CommandKind;

Connection::Connection(Server& server, asio::ip::tcp::socket socket, std::uint64_t id, std::string address,
                       std::string peer, bool proxied)
    : server_(server),
      socket_(std::move(socket)),
      timer_(server.loop()),
      id_(id),
      address_(std::move(address)),
      peer_(std::move(peer)),
      awaitingProxy_(proxied),
      admitted_(!proxied),
      reader_(server.options().maxCommand) {}

void Connection::start() {
  asio::error_code ec;
  socket_.non_blocking(true, ec);
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);  // answers are small and awaited
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key(protocol::connectionKeyLength, '\0');
  for (char& c : key) c = alphabet[randombytes_uniform(sizeof alphabet - 1)];
  handshake_ = std::make_unique<ServerHandshake>(std::move(key));
  deadline_ = Clock::now() + server_.options().handshakeTimeout;
  armTimer();
  read();
}

void Connection::armTimer() {
  // One wait per deadline, not one per command: activity only moves
  // `deadline_`, and the wait that finds it moved simply waits again.
  timer_.expires_at(waiting_ ? std::min(deadline_, waiting_->deadline) : deadline_);
  timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (ec || self->closed_) return;
    Clock::time_point now = Clock::now();
    if (self->waiting_ && now >= self->waiting_->deadline) {
      self->storageTimedOut();
      if (self->closed_) return;
    }
    if (self->busy_) self->deadline_ = std::max(self->deadline_, now + self->server_.options().idleTimeout);
    if (now >= self->deadline_) {
      self->close(self->handshake_ ? "handshake-timeout" : "idle-timeout");
      return;
    }
    self->armTimer();
  });
}

bool Connection::readProxyHeader(std::string_view& data) {
  std::string_view in = data;
  if (!proxyIn_.empty()) {
    proxyIn_.append(data);
    in = proxyIn_;
  }
  ProxyHeader h = server::readProxyHeader(in);
  if (h.status == ProxyHeader::Status::Bad) {
    close("bad-proxy-header");
    return false;
  }
  if (h.status == ProxyHeader::Status::NeedMore) {
    if (proxyIn_.empty()) proxyIn_.assign(data);
    read();
    return false;
  }
  awaitingProxy_ = false;
  std::string via = peer_;
  if (!h.local) {
    address_ = h.address;
    peer_ = h.address.find(':') == std::string::npos ? h.address + ":" + std::to_string(h.port)
                                                     : "[" + h.address + "]:" + std::to_string(h.port);
  }
  if (!server_.admit(address_)) {
    server_.refuse(address_, peer_, "too-many-from-address");
    close("too-many-from-address");
    return false;
  }
  admitted_ = true;
  server_.log().detail("open", "conn=" + std::to_string(id_) + " peer=" + peer_ + " via=" + via +
                                   " connections=" + std::to_string(server_.connectionCount()));
  // What followed the header in this read is the client's.
  std::size_t rest = in.size() - h.used;
  if (!proxyIn_.empty()) {
    std::size_t keep = std::min(rest, in_.size());
    std::copy(proxyIn_.end() - static_cast<std::ptrdiff_t>(keep), proxyIn_.end(), in_.begin());
    data = std::string_view(in_.data(), keep);
    std::string().swap(proxyIn_);
  } else {
    data = data.substr(h.used);
  }
  return true;
}

void Connection::closeIfIdle(Clock::time_point now, std::chrono::milliseconds limit) {
  if (closed_ || handshake_ || busy_ || now - lastActive_ < limit) return;
  close("idle-timeout");
}

void Connection::read() {
  if (reading_ || busy_ || closed_ || stopping_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(in_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
    self->onRead(ec, n);
  });
}

void Connection::onRead(const asio::error_code& ec, std::size_t n) {
  reading_ = false;
  if (closed_) return;
  if (ec) {
    close(ec == asio::error::eof ? "peer-closed" : "read-error");
    return;
  }
  std::string_view data(in_.data(), n);
  if (awaitingProxy_ && !readProxyHeader(data)) return;
  if (handshake_) {
    std::size_t used = 0;
    switch (handshake_->feed(data, used, out_)) {
      case ServerHandshake::Status::BadGreeting: close("bad-greeting"); return;
      case ServerHandshake::Status::BadVersion: close("bad-version"); return;
      case ServerHandshake::Status::NeedMore:
        flush();
        read();
        return;
      case ServerHandshake::Status::Done: break;
    }
    handshake_.reset();
    lastActive_ = Clock::now();
    deadline_ = Clock::now() + server_.options().idleTimeout;
    server_.log().detail("handshake", "conn=" + std::to_string(id_) + " result=ok");
    server_.metrics().handshake(Metrics::Handshake::Completed);
    data.remove_prefix(used);
  }
  reader_.append(data);
  serve();
}

void Connection::serve() {
  while (!busy_ && !closed_ && !stopping_) {
    std::optional<std::string_view> text = reader_.next();
    if (!text) break;
    lastActive_ = Clock::now();
    deadline_ = lastActive_ + server_.options().idleTimeout;
    try {
      handle(*text);
    } catch (const std::exception& e) {
      // Whatever went wrong is this command's: it is answered Fail and the
      // connection, whose state is now unknown, closed; the others go on.
      server_.log().line("internal-error", "thread=loop conn=" + std::to_string(id_) +
                                               " error=" + Log::quoted(e.what()));
      waiting_.reset();
      ++tickets_;
      busy_ = false;
      protocol::appendAnswer(out_, protocol::failure);
      server_.metrics().command("?", false);
      stopping_ = true;
      closeOnceSent();
      return;
    }
  }
  if (closed_) return;
  if (!busy_ && !stopping_ && reader_.overlong()) {
    flush();
    close("command-too-long");
    return;
  }
  if (!busy_) reader_.release();
  if (stopping_ && !busy_) {
    closeOnceSent();
    return;
  }
  flush();
  if (closed_) return;
  read();
}

void Connection::handle(std::string_view text) {
  protocol::Command c = protocol::parseCommand(text);
  if (!c.ok()) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand(protocol::commandName(c.kind), {},
               c.kind == CommandKind::Unknown ? "unknown-command" : protocol::fieldErrorName(c.error), nullptr);
    return;
  }
  switch (c.kind) {
    case CommandKind::CreateAccount: createAccount(c); break;
    case CommandKind::Upload: upload(c); break;
    case CommandKind::Download: download(c); break;
    case CommandKind::Unknown: break;
  }
}

std::uint32_t Connection::awaitStorage(const char* kind, std::string fields, Clock::time_point began) {
  busy_ = true;
  Clock::time_point limit = Clock::now() + server_.options().dbDeadline;
  waiting_ = std::make_unique<Waiting>(Waiting{kind, std::move(fields), began, limit});
  // The timer waits for the idle deadline, which is later: bring it forward.
  if (limit < timer_.expiry()) armTimer();
  return ++tickets_;
}

bool Connection::takeAnswer(std::uint32_t ticket) {
  if (!waiting_ || ticket != tickets_) return false;  // answered Fail at the deadline
  waiting_.reset();
  return true;
}

void Connection::storageTimedOut() {
  // The database is slow or hung: the player hears Fail now rather than
  // nothing at all, and the answer that comes later is dropped.
  std::unique_ptr<Waiting> w = std::move(waiting_);
  server_.log().repeating("storage-timeout", "cmd=" + std::string(w->kind) + " deadline-ms=" +
                                                 std::to_string(server_.options().dbDeadline.count()));
  finish(w->kind, w->fields, "storage-timeout", w->began);
}

void Connection::createAccount(const protocol::Command& c) {
  // Never the password: only the name goes to the log.
  std::string fields = "name=" + Log::quoted(c.name);
  if (!server_.allowAccountRequest(address_)) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand("USR", fields, "rate-limit", nullptr);
    return;
  }
  Clock::time_point began = Clock::now();
  auto self = shared_from_this();
  auto hashed = [self, name = std::string(c.name), fields, began](std::string hash) {
    if (self->closed_) return;
    if (hash.empty()) {
      self->finish("USR", fields, self->server_.stopping() ? "shutdown" : "hash-failed", began);
      return;
    }
    std::uint32_t ticket = self->awaitStorage("USR", fields, began);
    self->server_.storage().createAccount(name, std::move(hash), [self, fields, began, ticket](StoreResult r) {
      if (!self->takeAnswer(ticket)) return;
      self->finish("USR", fields, r == StoreResult::Done ? nullptr : storeResultName(r), began);
    });
  };
  if (!server_.hashes().submit(std::string(c.password), std::move(hashed))) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand("USR", fields, "queue-full", nullptr);
    return;
  }
  busy_ = true;
}

void Connection::upload(const protocol::Command& c) {
  std::string fields = "level=" + Log::quoted(c.level) + " name=" + Log::quoted(c.name) +
                       " time=" + protocol::formatTime(c.time) + " score=" + std::to_string(c.score);
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("PUT", fields, began);
  server_.storage().recordScore(std::string(c.level), ScoreRow{std::string(c.name), c.time, c.score},
                                [self = shared_from_this(), fields, began, ticket](StoreResult r) {
                                  if (!self->takeAnswer(ticket)) return;
                                  self->finish("PUT", fields, r == StoreResult::Done ? nullptr : storeResultName(r),
                                               began);
                                });
}

void Connection::download(const protocol::Command& c) {
  std::string fields = "level=" + Log::quoted(c.level);
  if (server_.options().testFaults && c.level == "fault-loop") throw std::bad_alloc();
  if (std::shared_ptr<const ScoreTable> table = server_.storage().cachedScores(c.level)) {
    sendTable(fields, table.get(), nullptr);
    return;
  }
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("GET", fields, began);
  server_.storage().bestScores(std::string(c.level), [self = shared_from_this(), fields, began, ticket](
                                                         std::shared_ptr<const ScoreTable> table) {
    if (!self->takeAnswer(ticket)) return;
    self->busy_ = false;
    if (self->closed_) return;
    self->sendTable(fields, table.get(), &began);
    self->serve();
  });
}

void Connection::sendTable(const std::string& fields, const ScoreTable* table, const Clock::time_point* began) {
  if (!table) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand("GET", fields, "storage-error", began);
    return;
  }
  out_ += table->message;
  protocol::appendAnswer(out_, protocol::success);
  logCommand("GET", fields + " rows=" + std::to_string(table->rows.size()), nullptr, began);
}

void Connection::finish(const char* kind, const std::string& fields, const char* failReason,
                        Clock::time_point began) {
  busy_ = false;
  lastActive_ = Clock::now();
  if (closed_) return;
  protocol::appendAnswer(out_, failReason ? protocol::failure : protocol::success);
  logCommand(kind, fields, failReason, &began);
  serve();
}

void Connection::logCommand(const char* kind, const std::string& fields, const char* failReason,
                            const Clock::time_point* began) {
  std::string line = "conn=" + std::to_string(id_) + " cmd=" + kind;
  if (!fields.empty()) line += " " + fields;
  line += failReason ? " result=Fail reason=" : " result=Success";
  if (failReason) line += failReason;
  if (began) {
    char ms[32];
    std::snprintf(ms, sizeof ms, " ms=%.1f",
                  std::chrono::duration<double, std::milli>(Clock::now() - *began).count());
    line += ms;
  }
  server_.log().detail("command", line);
  server_.metrics().command(kind, failReason == nullptr);
}

void Connection::flush() {
  if (closed_) return;
  if (out_.size() > server_.options().maxOutput) {
    close("output-limit");
    return;
  }
  if (writing_ || out_.empty()) return;
  asio::error_code ec;
  std::size_t n = socket_.write_some(asio::buffer(out_), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    n = 0;
    ec = {};
  }
  if (ec) {
    close("write-error");
    return;
  }
  if (n == out_.size()) {
    // An idle connection keeps no reply buffer.
    if (out_.capacity() > 256) std::string().swap(out_);
    else out_.clear();
    return;
  }
  out_.erase(0, n);
  writing_ = true;
  socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const asio::error_code& e) {
    self->writing_ = false;
    if (self->closed_) return;
    if (e) {
      self->close("write-error");
      return;
    }
    if (self->stopping_ && !self->busy_) self->closeOnceSent();
    else self->flush();
  });
}

void Connection::stop() {
  stopping_ = true;
  if (busy_) return;  // closes once its answer is out
  closeOnceSent();
}

void Connection::closeOnceSent() {
  flush();
  // Still writing: the write's completion comes back here.
  if (closed_ || writing_) return;
  close("shutdown");
}

void Connection::close(const char* reason) {
  if (closed_) return;
  auto keep = shared_from_this();
  closed_ = true;
  if (handshake_) {
    std::string_view why = reason;
    server_.metrics().handshake(why == "bad-greeting"        ? Metrics::Handshake::BadGreeting
                                : why == "bad-version"       ? Metrics::Handshake::BadVersion
                                : why == "handshake-timeout" ? Metrics::Handshake::TimedOut
                                                             : Metrics::Handshake::Abandoned);
  }
  if (admitted_) server_.release(address_);
  admitted_ = false;
  asio::error_code ec;
  socket_.close(ec);
  timer_.cancel();
  server_.log().detail("close", "conn=" + std::to_string(id_) + " reason=" + reason);
  server_.forget(id_);
}

}  // namespace server
