/*
 * Runs one client connection from first byte to close: an optional proxy header, then the
 * handshake, then line commands taken from `reader_` and sent to one handler each. A handler
 * either answers into `out_` at once or sets `busy_` and waits on storage, the hash pool or the
 * verify pool; every such path ends in `finish`, which writes the answer, logs it and calls
 * `serve` to take the next command, flush and read again. `tickets_` pairs each storage answer
 * with the wait it belongs to, so an answer that comes after `storageTimedOut` is dropped.
 * `stopping_` and `draining_` hold back further commands until the output is out. One timer
 * enforces the handshake, idle and storage deadlines, and every callback holds
 * `shared_from_this()` so the object lives while any work is outstanding.
 */
#include "connection.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "level/level_sets.h"
#include "log.h"
#include "metrics.h"
#include "proxy_header.h"
#include "server.h"
#include "verify_pool.h"

namespace server {

using protocol::CommandKind;

// A proxied connection starts unadmitted: its real address is known only once the proxy header is
// read, and admission is checked then in `readProxyHeader`. `reader_` is bounded by the
// `maxCommand` option.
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
  // Both settings are tried with `ec` and any failure is ignored; the connection works either way.
  socket_.non_blocking(true, ec);
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);  // answers are small and awaited
  // `sizeof alphabet - 1` leaves out the terminating NUL, so `randombytes_uniform` draws 0..61 and
  // each of the 62 letters and digits is equally likely.
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key(protocol::connectionKeyLength, '\0');
  for (char& c : key) c = alphabet[randombytes_uniform(sizeof alphabet - 1)];
  handshake_ = std::make_unique<ServerHandshake>(std::move(key));
  // The handshake gets its own shorter limit; `onRead` replaces it with the idle limit once the
  // handshake is done.
  deadline_ = Clock::now() + server_.options().handshakeTimeout;
  armTimer();
  read();
}

// The timer expires at the earlier of the idle deadline and, while a storage answer is awaited,
// that answer's deadline.
void Connection::armTimer() {
  // One wait per deadline, not one per command: activity only moves
  // `deadline_`, and the wait that finds it moved simply waits again.
  timer_.expires_at(waiting_ ? std::min(deadline_, waiting_->deadline) : deadline_);
  // A cancelled wait, from `close` or from `expires_at` in a later call, arrives with `ec` set and
  // does nothing.
  timer_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
    if (ec || self->closed_) return;
    Clock::time_point now = Clock::now();
    // The storage deadline is checked first: `storageTimedOut` answers through `finish`, which may
    // close the connection.
    if (self->waiting_ && now >= self->waiting_->deadline) {
      self->storageTimedOut();
      if (self->closed_) return;
    }
    // While a command is pending, the idle deadline is pushed to at least now plus the idle
    // timeout, so a slow hash, check or database never counts as the client being idle.
    if (self->busy_) self->deadline_ = std::max(self->deadline_, now + self->server_.options().idleTimeout);
    if (now >= self->deadline_) {
      // A `handshake_` that still exists means the handshake never completed, hence the two
      // reasons.
      self->close(self->handshake_ ? "handshake-timeout" : "idle-timeout");
      return;
    }
    self->armTimer();
  });
}

// Returns true when `data` holds only client bytes that follow the header. Returns false when the
// connection was closed or more bytes are awaited; in that case a read has already been issued.
bool Connection::readProxyHeader(std::string_view& data) {
  std::string_view in = data;
  // A header split over reads builds up in `proxyIn_`. A header whole in the first read is parsed
  // in place without a copy.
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
    // Only the first partial read is copied here; later reads were already appended at the top.
    if (proxyIn_.empty()) proxyIn_.assign(data);
    read();
    return false;
  }
  awaitingProxy_ = false;
  // `via` keeps the proxy's own peer for the log line.
  std::string via = peer_;
  // A local header is the proxy speaking for itself, so the socket's own address stands.
  if (!h.local) {
    address_ = h.address;
    peer_ = h.address.find(':') == std::string::npos ? h.address + ":" + std::to_string(h.port)
                                                     : "[" + h.address + "]:" + std::to_string(h.port);
  }
  // The per-address limit is applied to the real address, not the proxy's.
  if (!server_.admit(address_)) {
    server_.refuse(address_, peer_, "too-many-from-address");
    close("too-many-from-address");
    return false;
  }
  // From here `close` gives the address's slot back through `server_.release`.
  admitted_ = true;
  server_.log().detail("open", "conn=" + std::to_string(id_) + " peer=" + peer_ + " via=" + via +
                                   " connections=" + std::to_string(server_.connectionCount()));
  // What followed the header in this read is the client's.
  std::size_t rest = in.size() - h.used;
  // The client's bytes are the tail of `proxyIn_`. They are copied back into the read buffer, at
  // most `in_.size()` of them, so `data` points where the later steps expect it.
  if (!proxyIn_.empty()) {
    std::size_t keep = std::min(rest, in_.size());
    std::copy(proxyIn_.end() - static_cast<std::ptrdiff_t>(keep), proxyIn_.end(), in_.begin());
    data = std::string_view(in_.data(), keep);
    // The swap frees the buffer's memory and leaves `proxyIn_` empty.
    std::string().swap(proxyIn_);
  } else {
    data = data.substr(h.used);
  }
  return true;
}

void Connection::closeIfIdle(Clock::time_point now, std::chrono::milliseconds limit) {
  // A connection still in its handshake is left to its own timer, and one with a pending command
  // is not idle.
  if (closed_ || handshake_ || busy_ || now - lastActive_ < limit) return;
  close("idle-timeout");
}

void Connection::read() {
  // At most one read is outstanding. None is issued while a command is pending, stopping or a
  // recording is draining, so a client cannot push bytes in faster than it is answered.
  if (reading_ || busy_ || closed_ || stopping_ || draining_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(in_), [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
    self->onRead(ec, n);
  });
}

void Connection::onRead(const asio::error_code& ec, std::size_t n) {
  reading_ = false;
  if (closed_) return;
  if (ec) {
    // End of stream is the client closing; any other error is logged as a read error.
    close(ec == asio::error::eof ? "peer-closed" : "read-error");
    return;
  }
  std::string_view data(in_.data(), n);
  // `readProxyHeader` may shorten `data` or swap it for the buffered tail.
  if (awaitingProxy_ && !readProxyHeader(data)) return;
  if (handshake_) {
    std::size_t used = 0;
    // `feed` writes the server's handshake messages into `out_` and reports in `used` how many
    // bytes of `data` it took.
    switch (handshake_->feed(data, used, out_)) {
      case ServerHandshake::Status::BadGreeting: close("bad-greeting"); return;
      case ServerHandshake::Status::BadVersion: close("bad-version"); return;
      case ServerHandshake::Status::NeedMore:
        // Whatever the handshake has written so far goes out before more is read.
        flush();
        read();
        return;
      case ServerHandshake::Status::Done: break;
    }
    // With `handshake_` gone, the timer and `close` treat the connection as past its handshake.
    handshake_.reset();
    lastActive_ = Clock::now();
    deadline_ = Clock::now() + server_.options().idleTimeout;
    server_.log().detail("handshake", "conn=" + std::to_string(id_) + " result=ok");
    server_.metrics().handshake(Metrics::Handshake::Completed);
    // Bytes after the handshake in the same read are already commands.
    data.remove_prefix(used);
  }
  reader_.append(data);
  serve();
}

void Connection::serveCommands() {
  while (!busy_ && !closed_ && !stopping_ && !draining_) {
    // An announced body is taken before any further command. `takeRunBody` returns false while
    // bytes are still missing, and the loop waits for the next read.
    if (run_ && !takeRunBody()) break;
    // A completed body has started a publication or verification, which leaves the connection
    // busy.
    if (busy_ || closed_) break;
    std::optional<std::string_view> text = reader_.next();
    if (!text) break;
    lastActive_ = Clock::now();
    // Each command moves the idle deadline; the pending timer wait picks up the change when it
    // fires.
    deadline_ = lastActive_ + server_.options().idleTimeout;
    try {
      handle(*text);
    } catch (const std::exception& e) {
      // Whatever went wrong is this command's: it is answered Fail and the
      // connection, whose state is now unknown, closed; the others go on.
      server_.log().line("internal-error", "thread=loop conn=" + std::to_string(id_) +
                                               " error=" + Log::quoted(e.what()));
      // Dropping `waiting_` and moving `tickets_` on makes any callback already issued for this
      // command find `takeAnswer` false.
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
}

// Runs the buffered commands. When a recording is queued, it tries to send it at once, and if the
// socket took it all it goes back to the commands. Otherwise the write's completion in `flush`
// calls `serve` again later.
void Connection::serve() {
  for (;;) {
    serveCommands();
    if (closed_ || !draining_) break;
    flush();  // a recording sent: once the socket took it all, go on at once
    if (closed_ || draining_) break;  // else the write's completion goes on
  }
  if (closed_) return;
  // An overlong command is acted on only once nothing else is pending, and the answers already
  // queued are flushed before the close.
  if (!busy_ && !stopping_ && !draining_ && reader_.overlong()) {
    flush();
    close("command-too-long");
    return;
  }
  // The reader's consumed bytes are released only while no command is pending.
  if (!busy_) reader_.release();
  // A connection told to stop closes once its last answer is sent.
  if (stopping_ && !busy_) {
    closeOnceSent();
    return;
  }
  flush();
  if (closed_) return;
  read();
}

// Parses one command line and dispatches it. A line that fails to parse is answered Fail here and
// its reason is logged.
void Connection::handle(std::string_view text) {
  protocol::Command c = protocol::parseCommand(text);
  if (!c.ok()) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand(protocol::commandName(c.kind), {},
               c.kind == CommandKind::Unknown ? "unknown-command" : protocol::fieldErrorName(c.error), nullptr);
    // A body may follow, and nothing tells its bytes from commands: the
    // connection ends once the answer is out rather than read them as such.
    if (c.kind == CommandKind::Publish || c.kind == CommandKind::VerifiedUpload) stopping_ = true;
    // The game never asks for a run so: whoever does is no player, and gets
    // no megabytes of recordings by trying again.
    if (c.kind == CommandKind::BestRun) stopping_ = true;
    return;
  }
  switch (c.kind) {
    case CommandKind::CreateAccount: createAccount(c); break;
    case CommandKind::Upload: upload(c); break;
    case CommandKind::Download: download(c); break;
    case CommandKind::Login: login(c); break;
    case CommandKind::Logout: logout(c); break;
    case CommandKind::Session: session(c); break;
    case CommandKind::VerifiedUpload: startRun(c); break;
    case CommandKind::Publish: startPublish(c); break;
    case CommandKind::Withdraw: withdraw(c); break;
    case CommandKind::LevelList: listLevels(c); break;
    case CommandKind::LevelFile: sendLevelFile(c); break;
    case CommandKind::BestRun: sendBestRun(c); break;
    case CommandKind::Unknown: break;
  }
}

// Marks the connection busy, records what is awaited with a deadline of `dbDeadline` from now, and
// returns a fresh ticket. For example, ticket 7 is issued and the deadline passes:
// `storageTimedOut` clears `waiting_`, so the late answer for 7 fails `takeAnswer`, and the next
// wait gets ticket 8.
std::uint32_t Connection::awaitStorage(const char* kind, std::string fields, Clock::time_point began) {
  busy_ = true;
  Clock::time_point limit = Clock::now() + server_.options().dbDeadline;
  waiting_ = std::make_unique<Waiting>(Waiting{kind, std::move(fields), began, limit});
  // The timer waits for the idle deadline, which is later: bring it forward.
  if (limit < timer_.expiry()) armTimer();
  return ++tickets_;
}

bool Connection::takeAnswer(std::uint32_t ticket) {
  // Both a cleared `waiting_` and a newer ticket mean this answer no longer belongs to the pending
  // command.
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
  // Account creation is limited per address before any hashing work is spent.
  if (!server_.allowAccountRequest(address_)) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand("USR", fields, "rate-limit", nullptr);
    return;
  }
  Clock::time_point began = Clock::now();
  auto self = shared_from_this();
  // The name and fields are captured as owned strings, so the callback does not depend on the
  // command text. An empty hash is the pool's way of saying it could not hash.
  auto hashed = [self, name = std::string(c.name), fields, began](std::string hash) {
    if (self->closed_) return;
    if (hash.empty()) {
      self->finish("USR", fields, self->server_.stopping() ? "shutdown" : "hash-failed", began);
      return;
    }
    // The storage deadline starts only after hashing, so it covers the database alone.
    std::uint32_t ticket = self->awaitStorage("USR", fields, began);
    self->server_.storage().createAccount(name, std::move(hash), [self, fields, began, ticket](StoreResult r) {
      if (!self->takeAnswer(ticket)) return;
      self->finish("USR", fields, r == StoreResult::Done ? nullptr : storeResultName(r), began);
    });
  };
  // The pool may refuse when its queue is full; the answer is then Fail, and the connection is not
  // left busy.
  if (!server_.hashes().submit(std::string(c.password), std::move(hashed))) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand("USR", fields, "queue-full", nullptr);
    return;
  }
  // Set here because no `awaitStorage` has run yet. While hashing, no storage deadline applies,
  // but the timer keeps moving the idle deadline because the connection is busy.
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
  // With test faults enabled, this level name throws, to exercise the catch in `serveCommands`.
  if (server_.options().testFaults && c.level == "fault-loop") throw std::bad_alloc();
  // A cached table is answered at once, without going busy or waiting on storage.
  if (std::shared_ptr<const ScoreTable> table = server_.storage().cachedScores(c.level)) {
    sendTable(fields, table.get(), nullptr);
    return;
  }
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("GET", fields, began);
  server_.storage().bestScores(std::string(c.level), [self = shared_from_this(), fields, began, ticket](
                                                         std::shared_ptr<const ScoreTable> table) {
    if (!self->takeAnswer(ticket)) return;
    // Cleared directly rather than through `finish`, because `sendTable` writes its own answer and
    // log line; `serve` then goes on.
    self->busy_ = false;
    if (self->closed_) return;
    self->sendTable(fields, table.get(), &began);
    self->serve();
  });
}

namespace {

std::int64_t unixNow() {
  // Whole seconds since the Unix epoch, the unit in which session times are stored and compared.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void Connection::login(const protocol::Command& c) {
  // Never the password: only the name goes to the log.
  std::string fields = "name=" + Log::quoted(c.name);
  // Attempts are limited by address and account together, using the account's name key.
  std::string account = nameKey(c.name);
  if (!server_.allowLogin(address_, account)) {
    // A limited login gets its own answer word, not a plain Fail.
    protocol::appendAnswer(out_, protocol::tooManyAttempts);
    logCommand("LOG", fields, "too-many-attempts", nullptr);
    return;
  }
  Clock::time_point began = Clock::now();
  auto password = std::make_shared<Secret>(c.password);
  std::uint32_t ticket = awaitStorage("LOG", fields, began);
  server_.storage().findAccount(std::string(c.name), [self = shared_from_this(), fields, account, began, ticket,
                                                      password](StoreResult r, AccountRow row) {
    // After `takeAnswer`, `busy_` stays true through the hash check, which has no storage
    // deadline.
    if (!self->takeAnswer(ticket) || self->closed_) return;
    if (r == StoreResult::Missing) {
      self->finish("LOG", fields, "unknown-name", began, protocol::unknownName);
      return;
    }
    if (r != StoreResult::Done) {
      self->server_.loginSucceeded(self->address_, account);  // the server failed, not the player
      self->finish("LOG", fields, storeResultName(r), began);
      return;
    }
    // The check takes tens of milliseconds of a core: never on the loop.
    std::string hash = std::move(row.hash);
    bool queued = self->server_.hashes().check(
        password->text, std::move(hash),
        [self, fields, account, began, name = std::move(row.name)](HashPool::Verdict v) {
          if (self->closed_) return;
          // A mismatch is the only outcome that skips `loginSucceeded`, so only wrong passwords
          // count against the attempt limit.
          if (v == HashPool::Verdict::Mismatch) {
            self->finish("LOG", fields, "wrong-password", began, protocol::wrongPassword);
            return;
          }
          // A matching password clears the attempts, and so does a hash failure, which is the
          // server's fault.
          self->server_.loginSucceeded(self->address_, account);
          if (v == HashPool::Verdict::Failed) {
            self->finish("LOG", fields, self->server_.stopping() ? "shutdown" : "hash-failed", began);
            return;
          }
          self->openSession(fields, name, began);
        });
    if (!queued) {
      // A full queue is also not counted against the player, and the player is told the server is
      // busy.
      self->server_.loginSucceeded(self->address_, account);
      self->finish("LOG", fields, "queue-full", began, protocol::busy);
    }
  });
}

void Connection::openSession(const std::string& fields, const std::string& name, Clock::time_point began) {
  // The token is told to the player once; the storage keeps its digest.
  std::string token = newSessionToken();
  std::int64_t now = unixNow();
  // The widening to 64 bits comes before the multiplication. For example, 30 days gives now +
  // 2,592,000 seconds.
  std::int64_t expires = now + std::int64_t{server_.options().sessionDays} * 86'400;
  // A second storage wait, with a fresh ticket, for the session row.
  std::uint32_t ticket = awaitStorage("LOG", fields, began);
  server_.storage().openSession(
      name, tokenDigest(token), now, expires,
      [self = shared_from_this(), fields, began, ticket, token, name](StoreResult r) {
        if (!self->takeAnswer(ticket)) return;
        if (r == StoreResult::Missing) {  // the account went meanwhile
          self->finish("LOG", fields, "unknown-name", began, protocol::unknownName);
          return;
        }
        if (r != StoreResult::Done) {
          self->finish("LOG", fields, storeResultName(r), began);
          return;
        }
        // The reply carries the token first, then the account's stored name.
        const std::vector<std::string> items = {token, name};
        self->finish("LOG", fields, nullptr, began, {}, &items);
      });
}

void Connection::logout(const protocol::Command& c) {
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("OUT", {}, began);
  server_.storage().closeSession(tokenDigest(c.token), [self = shared_from_this(), began, ticket](StoreResult r) {
    if (!self->takeAnswer(ticket)) return;
    // An unknown or expired token gets its own answer word, not a plain Fail.
    if (r == StoreResult::Missing) self->finish("OUT", {}, "bad-token", began, protocol::badToken);
    else self->finish("OUT", {}, r == StoreResult::Done ? nullptr : storeResultName(r), began);
  });
}

void Connection::session(const protocol::Command& c) {
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("WHO", {}, began);
  server_.storage().findSession(tokenDigest(c.token), unixNow(),
                                [self = shared_from_this(), began, ticket](StoreResult r, AccountRow row) {
                                  if (!self->takeAnswer(ticket)) return;
                                  if (r == StoreResult::Missing) {
                                    self->finish("WHO", {}, "bad-token", began, protocol::badToken);
                                  } else if (r != StoreResult::Done) {
                                    self->finish("WHO", {}, storeResultName(r), began);
                                  } else {
                                    const std::vector<std::string> items = {row.name};
                                    // The account name goes into the log only once storage has
                                    // returned it.
                                    self->finish("WHO", "name=" + Log::quoted(row.name), nullptr, began, {}, &items);
                                  }
                                });
}

namespace {

std::string runFields(const std::string& level, double time, std::int32_t score, std::size_t bytes) {
  return "level=" + Log::quoted(level) + " time=" + protocol::formatTime(time) + " score=" + std::to_string(score) +
         " bytes=" + std::to_string(bytes);
}

}  // namespace

// Resolves a session token to its account name. `refused`, if given, is told of any result other
// than Done before the answer goes out. `then` runs with the connection still busy, and must end
// in `finish`.
void Connection::withAccount(const char* kind, const std::string& fields, const std::string& token,
                             Clock::time_point began, std::function<void(StoreResult)> refused,
                             std::function<void(const std::string&)> then) {
  std::uint32_t ticket = awaitStorage(kind, fields, began);
  server_.storage().findSession(
      tokenDigest(token), unixNow(),
      [self = shared_from_this(), kind, fields, began, ticket, refused = std::move(refused),
       then = std::move(then)](StoreResult r, AccountRow account) {
        // `closed_` is checked as well as the ticket, since `then` starts further work.
        if (!self->takeAnswer(ticket) || self->closed_) return;
        if (r != StoreResult::Done && refused) refused(r);
        if (r == StoreResult::Missing) self->finish(kind, fields, "bad-token", began, protocol::badToken);
        else if (r != StoreResult::Done) self->finish(kind, fields, storeResultName(r), began);
        else then(account.name);
      });
}

std::shared_ptr<void> Connection::holdBody(const protocol::Command& c, std::size_t cap, const char* kind,
                                           const std::string& fields) {
  // The announced size is checked against the cap before any memory is reserved for the body.
  if (c.bodySize > cap) {
    // The body is not read: the stream is out of step from here on, so the
    // connection ends once the answer is out.
    protocol::appendAnswer(out_, protocol::tooLarge);
    logCommand(kind, fields, "too-large", nullptr);
    stopping_ = true;
    return nullptr;
  }
  // Reserves the body's size from the server's shared memory for recordings. The returned handle
  // keeps the reservation while it lives.
  std::shared_ptr<void> hold = server_.holdRecording(static_cast<std::size_t>(c.bodySize));
  if (!hold) {
    // Like one too large, its body is not read.
    protocol::appendAnswer(out_, protocol::busy);
    logCommand(kind, fields, "recording-memory-full", nullptr);
    stopping_ = true;
  }
  return hold;
}

void Connection::startRun(const protocol::Command& c) {
  std::shared_ptr<void> hold = holdBody(c, server_.options().maxRecording, "RUN",
                                        runFields(std::string(c.level), c.time, c.score, c.bodySize));
  if (!hold) return;
  // The pending run is kept in `run_`, and `serveCommands` feeds it the following bytes through
  // `takeRunBody` until `size` is reached.
  run_ = std::make_unique<PendingRun>(PendingRun{false, std::string(c.token), std::string(c.level), c.time, c.score,
                                                 static_cast<std::size_t>(c.bodySize), {}, Clock::now(),
                                                 std::move(hold)});
}

namespace {

std::string publishFields(const std::string& title, std::size_t bytes) {
  return "title=" + Log::quoted(title) + " bytes=" + std::to_string(bytes);
}

}  // namespace

void Connection::startPublish(const protocol::Command& c) {
  std::shared_ptr<void> hold =
      holdBody(c, protocol::maxLevelFileBytes, "PUB", publishFields(std::string(c.title), c.bodySize));
  if (!hold) {
    // Both refusals in `holdBody` set `stopping_`, so only the size tells a body that was too
    // large from a full memory.
    server_.metrics().publication(stopping_ && c.bodySize > protocol::maxLevelFileBytes ? "too-large" : "busy");
    return;
  }
  // For a publication, the `level` field holds the title, and time and score are zero.
  run_ = std::make_unique<PendingRun>(PendingRun{true, std::string(c.token), std::string(c.title), 0, 0,
                                                 static_cast<std::size_t>(c.bodySize), {}, Clock::now(),
                                                 std::move(hold)});
}

void Connection::publish() {
  // Moved into a shared pointer so the nested callbacks can share it.
  std::shared_ptr<PendingRun> level(run_.release());
  const std::string fields = publishFields(level->level, level->size);
  const Clock::time_point began = level->began;
  // Whose level it is first: nobody's file is read for nothing.
  withAccount(
      "PUB", fields, level->token, began,
      [self = shared_from_this()](StoreResult r) {
        // Only refusals feed the publication metrics here; the answer itself comes from
        // `withAccount`.
        self->server_.metrics().publication(r == StoreResult::Missing ? "bad-token" : "failed");
      },
      [self = shared_from_this(), level, fields, began](const std::string& name) {
        Metrics& metrics = self->server_.metrics();
        const std::string named = fields + " name=" + Log::quoted(name);
        // Read off the loop: a hostile file of the largest size takes tens
        // of milliseconds.
        auto bytes = std::make_shared<const std::string>(std::move(level->body));
        VerifyPool* pool = self->server_.verifier();
        auto checked = [self, level, bytes, named, began, name](LevelReport report) {
          if (self->closed_) return;
          Metrics& metrics = self->server_.metrics();
          // An unchecked report means the check itself did not run, and the player is told the
          // server is busy.
          if (!report.checked) {
            metrics.publication("busy");
            self->finish("PUB", named, "check-failed", began, protocol::busy);
            return;
          }
          if (!report.problem.empty()) {
            metrics.publication("refused");
            // The problem text goes back to the player as an item, so they learn why the level was
            // refused.
            const std::vector<std::string> items = {report.problem};
            self->finish("PUB", named + " problem=" + Log::quoted(report.problem), "refused", began,
                         protocol::levelRefused, &items);
            return;
          }
          SharedLevel shared;
          // The level's id is derived from its bytes alone.
          shared.id = levelIdentity(*bytes);
          shared.title = level->level;
          shared.author = name;
          shared.picture = std::move(report.picture);
          shared.bricks = report.bricks;
          shared.published = unixNow();
          shared.bytes = *bytes;
          self->store(named, began, std::move(shared));
        };
        if (!pool || !pool->submitLevel(bytes, std::move(checked))) {
          metrics.publication("busy");
          self->finish("PUB", named, "queue-full", began, protocol::busy);
        }
      });
}

void Connection::store(const std::string& named, Clock::time_point began, SharedLevel shared) {
  const std::string id = shared.id;
  auto self = shared_from_this();
  const Options& o = server_.options();
  // A new ticket for the publication write, after the account lookup and the check.
  std::uint32_t stored = awaitStorage("PUB", named, began);
  server_.storage().publishLevel(
      std::move(shared), PublishLimits{o.publishPerDay, o.levelsPerAccount},
      [self, named, began, stored, id](StoreResult s, std::shared_ptr<const SharedLevels> kept) {
        if (!self->takeAnswer(stored)) return;
        const std::string logged = named + " level=" + id;
        Metrics& m = self->server_.metrics();
        // A limit refusal uses the store result's own name as both the log reason and the answer
        // word.
        if (s == StoreResult::TooManyToday || s == StoreResult::TooManyLevels) {
          const char* word = storeResultName(s);
          m.publication(word);
          self->finish("PUB", logged, word, began, word);
          return;
        }
        // A Done result without any level returned is treated as a failure too.
        if (s != StoreResult::Done || !kept || kept->empty()) {
          m.publication("failed");
          self->finish("PUB", logged, storeResultName(StoreResult::Failed), began);
          return;
        }
        const std::vector<std::string> items = {kept->front().id};
        // `added` tells a newly stored level from one already known; the player gets its id either
        // way.
        m.publication(kept->front().added ? "published" : "known");
        self->finish("PUB", logged, nullptr, began, {}, &items);
      });
}

void Connection::withdraw(const protocol::Command& c) {
  const std::string fields = "level=" + Log::quoted(c.level);
  Clock::time_point began = Clock::now();
  withAccount(
      "WDR", fields, std::string(c.token), began, nullptr,
      [self = shared_from_this(), fields, began, id = std::string(c.level)](const std::string& name) {
        const std::string named = fields + " name=" + Log::quoted(name);
        // A third kind of wait follows the session lookup: the removal itself.
        std::uint32_t removed = self->awaitStorage("WDR", named, began);
        self->server_.storage().removeLevels(
            LevelRemoval{id, {}, name},
            [self, named, began, removed](StoreResult s, std::shared_ptr<const SharedLevels>) {
              if (!self->takeAnswer(removed)) return;
              // Unknown level and someone else's level have their own answer words; other results
              // are Fail.
              if (s == StoreResult::Missing) self->finish("WDR", named, "unknown-level", began, protocol::unknownLevel);
              else if (s == StoreResult::NotYours) self->finish("WDR", named, "not-yours", began, protocol::notYours);
              else self->finish("WDR", named, s == StoreResult::Done ? nullptr : storeResultName(s), began);
            });
      });
}

void Connection::listLevels(const protocol::Command& c) {
  const std::string fields = "order=" + std::string(c.order);
  // Any order other than newest lists by plays.
  const LevelOrder order = c.order == protocol::newestOrder ? LevelOrder::Newest : LevelOrder::Played;
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("LVS", fields, began);
  server_.storage().sharedLevels(
      order, protocol::levelListRows, false,
      [self = shared_from_this(), fields, began, ticket](StoreResult r, std::shared_ptr<const SharedLevels> levels) {
        if (!self->takeAnswer(ticket)) return;
        if (r != StoreResult::Done || !levels) {
          self->finish("LVS", fields, storeResultName(r == StoreResult::Done ? StoreResult::Failed : r), began);
          return;
        }
        std::vector<std::string> items;
        // Each row is comma separated, for example "<id>,<title>,<author>,3,-" for a level with 3
        // players and no best time.
        for (const SharedLevel& l : *levels)
          items.push_back(l.id + "," + l.title + "," + l.author + "," + std::to_string(l.players) + "," +
                          (l.hasBest ? protocol::formatTime(l.best) : "-"));
        self->finish("LVS", fields + " rows=" + std::to_string(items.size()), nullptr, began, {}, &items);
      });
}

void Connection::sendLevelFile(const protocol::Command& c) {
  const std::string fields = "level=" + Log::quoted(c.level);
  Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("LVF", fields, began);
  server_.storage().sharedLevelFile(
      std::string(c.level), true,
      [self = shared_from_this(), fields, began, ticket](StoreResult r, std::shared_ptr<const SharedLevels> levels) {
        if (!self->takeAnswer(ticket)) return;
        if (r == StoreResult::Missing) {
          self->finish("LVF", fields, "unknown-level", began, protocol::unknownLevel);
          return;
        }
        if (r != StoreResult::Done || !levels || levels->empty()) {
          self->finish("LVF", fields, storeResultName(StoreResult::Failed), began);
          return;
        }
        // The size as an item, then the file as it is: the game reads
        // exactly that many bytes, whatever they hold.
        const std::string& bytes = levels->front().bytes;
        // The size item is followed by the raw file bytes, and the Success answer that `finish`
        // appends comes after them.
        protocol::appendItemMessage(self->out_, {std::to_string(bytes.size())});
        self->out_ += bytes;
        self->server_.metrics().levelDownload(false);
        self->finish("LVF", fields + " bytes=" + std::to_string(bytes.size()), nullptr, began);
      });
}

void Connection::sendBestRun(const protocol::Command& c) {
  const std::string fields = "level=" + Log::quoted(c.level);
  const Clock::time_point began = Clock::now();
  std::uint32_t ticket = awaitStorage("GHO", fields, began);
  server_.storage().bestScores(std::string(c.level), [self = shared_from_this(), fields, began, ticket](
                                                         std::shared_ptr<const ScoreTable> table) {
    // The best run takes two storage reads: the score table, then the recording it names.
    if (!self->takeAnswer(ticket) || self->closed_) return;
    if (!table) {
      self->finish("GHO", fields, "storage-error", began);
      return;
    }
    // The tables' own order ranks the runs: the first verified row with its
    // recording kept is the level's best verified run.
    const auto best = std::find_if(table->rows.begin(), table->rows.end(),
                                   [](const ScoreRow& row) { return row.verified && row.run > 0; });
    if (best == table->rows.end()) {
      self->finish("GHO", fields, "no-run", began, protocol::noRun);
      return;
    }
    const std::string named = fields + " name=" + Log::quoted(best->name) + " run=" + std::to_string(best->run);
    // A fresh ticket for the second read.
    std::uint32_t read = self->awaitStorage("GHO", named, began);
    self->server_.storage().recording(
        best->run,
        [self, named, began, read, name = best->name, time = best->time](std::shared_ptr<const Recording> rec) {
          if (!self->takeAnswer(read) || self->closed_) return;
          if (!rec) {
            self->finish("GHO", named, "storage-error", began);
            return;
          }
          if (!rec->found) {
            // The row names a recording no longer kept (taken out by hand):
            // there is no run to offer.
            self->finish("GHO", named, "recording-missing", began, protocol::noRun);
            return;
          }
          const std::size_t size = rec->bytes.size();
          // A recording being sent counts against the same memory as recordings being received.
          std::shared_ptr<void> hold = self->server_.holdRecording(size);
          if (!hold) {
            self->finish("GHO", named, "recording-memory-full", began, protocol::busy);
            return;
          }
          // The announcement, then the recording as it is kept: the game
          // reads exactly that many bytes, whatever they hold.
          protocol::appendItemMessage(self->out_, {protocol::bestRunItem(name, time, size)});
          self->out_ += rec->bytes;
          // The hold lives until `out_` is fully written. `outAllowance_` lets `out_` exceed
          // `maxOutput` by the recording's size, and `draining_` holds back reads and commands
          // until it is sent.
          self->outHold_ = std::move(hold);
          self->outAllowance_ = size;
          self->draining_ = true;
          self->server_.metrics().runDownload(false);
          self->finish("GHO", named + " bytes=" + std::to_string(size), nullptr, began);
        });
  });
}

// Returns true once the whole body is in and its publication or verification has started.
bool Connection::takeRunBody() {
  // Grown as it arrives, never to what the command announced: a client that
  // announces much and sends little holds no more than it sent.
  if (reader_.takeBody(run_->body, run_->size - run_->body.size()) > 0) {
    lastActive_ = Clock::now();
    deadline_ = lastActive_ + server_.options().idleTimeout;
  }
  if (run_->body.size() < run_->size) return false;
  if (run_->publish) publish();
  else verifyRun();
  return true;
}

void Connection::verifyRun() {
  // `run_` is freed for the next announced body, and the shared pointer keeps this run alive in
  // the callbacks.
  std::shared_ptr<PendingRun> run(run_.release());
  const std::string fields = runFields(run->level, run->time, run->score, run->size);
  const Clock::time_point began = run->began;
  // Whose run it is first: nobody's recording is replayed for nothing.
  withAccount(
      "RUN", fields, run->token, began, nullptr,
      [self = shared_from_this(), run, fields, began](const std::string& accountName) {
        const std::string named = fields + " name=" + Log::quoted(accountName);
        VerifyPool* pool = self->server_.verifier();
        RunClaim claim{run->level, run->time, run->score};
        auto verified = [self, run, named, began, name = accountName](RunReport report) {
          if (self->closed_) return;
          if (!report.ok()) {
            // A refusal of "failed" is answered as plain Fail; any other refusal word is sent to
            // the player as the answer itself.
            const bool word = report.refusal != "failed";
            self->finish("RUN", named + " detail=" + Log::quoted(report.detail), report.refusal.c_str(), began,
                         word ? std::string_view(report.refusal) : std::string_view());
            return;
          }
          std::uint32_t stored = self->awaitStorage("RUN", named, began);
          // The verified row and its recording are stored together. The body is moved, since the
          // check has finished with it.
          self->server_.storage().recordRun(
              run->level, ScoreRow{name, run->time, run->score, true}, std::move(run->body),
              [self, named, began, stored](StoreResult s) {
                if (!self->takeAnswer(stored)) return;
                self->finish("RUN", named, s == StoreResult::Done ? nullptr : storeResultName(s), began);
              });
        };
        // With no pool, or with a full one, the player is told the server is busy.
        if (!pool || !pool->submit(run->body, std::move(claim), std::move(verified)))
          self->finish("RUN", named, "queue-full", began, protocol::busy);
      });
}

void Connection::sendTable(const std::string& fields, const ScoreTable* table, const Clock::time_point* began) {
  if (!table) {
    protocol::appendAnswer(out_, protocol::failure);
    logCommand("GET", fields, "storage-error", began);
    return;
  }
  // The table's message is already formatted for the wire and goes out as it is, before the
  // Success answer.
  out_ += table->message;
  protocol::appendAnswer(out_, protocol::success);
  logCommand("GET", fields + " rows=" + std::to_string(table->rows.size()), nullptr, began);
}

void Connection::finish(const char* kind, const std::string& fields, const char* failReason,
                        Clock::time_point began, std::string_view refusal, const std::vector<std::string>* items) {
  // Cleared even on a closed connection, so a late callback leaves no busy state behind.
  busy_ = false;
  lastActive_ = Clock::now();
  if (closed_) return;
  if (items) protocol::appendItemMessage(out_, *items);
  // A refusal word wins. Otherwise any fail reason sends plain Fail, and no reason sends Success:
  // "wrong-password" with `wrongPassword` sends that word, while "storage-timeout" sends Fail.
  protocol::appendAnswer(out_, !refusal.empty() ? refusal : failReason ? protocol::failure : protocol::success);
  logCommand(kind, fields, failReason, &began);
  // The answer has been written, so the next buffered command runs now.
  serve();
}

void Connection::logCommand(const char* kind, const std::string& fields, const char* failReason,
                            const Clock::time_point* began) {
  std::string line = "conn=" + std::to_string(id_) + " cmd=" + kind;
  if (!fields.empty()) line += " " + fields;
  line += failReason ? " result=Fail reason=" : " result=Success";
  if (failReason) line += failReason;
  // Without a start time, as for answers given at once, the line carries no duration.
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
  // The limit includes the allowance of a recording being sent, and a client that does not read
  // its answers is closed.
  if (out_.size() > server_.options().maxOutput + outAllowance_) {
    close("output-limit");
    return;
  }
  if (writing_ || out_.empty()) return;
  asio::error_code ec;
  // The socket is non-blocking, so this write takes what fits now and returns at once.
  std::size_t n = socket_.write_some(asio::buffer(out_), ec);
  // A full socket counts as nothing written, not as an error.
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    n = 0;
    ec = {};
  }
  if (ec) {
    close("write-error");
    return;
  }
  // Only progress while sending a recording moves the idle deadline.
  if (n > 0 && draining_) {
    // A client taking a long recording slowly is not idle.
    lastActive_ = Clock::now();
    deadline_ = lastActive_ + server_.options().idleTimeout;
  }
  if (n == out_.size()) {
    // An idle connection keeps no reply buffer.
    if (out_.capacity() > 256) std::string().swap(out_);
    else out_.clear();
    outHold_.reset();
    outAllowance_ = 0;
    draining_ = false;
    return;
  }
  // The sent part is erased, and the rest waits until the socket can take more.
  out_.erase(0, n);
  writing_ = true;
  socket_.async_wait(asio::socket_base::wait_write, [self = shared_from_this()](const asio::error_code& e) {
    self->writing_ = false;
    if (self->closed_) return;
    if (e) {
      self->close("write-error");
      return;
    }
    // A stopping connection with nothing pending closes once the rest is sent.
    if (self->stopping_ && !self->busy_) {
      self->closeOnceSent();
      return;
    }
    // Read before `flush`, which clears it when the recording is out.
    const bool draining = self->draining_;
    self->flush();
    // The recording is out: the commands held back meanwhile are next.
    if (draining && !self->draining_ && !self->closed_) self->serve();
  });
}

void Connection::stop() {
  stopping_ = true;
  // A pending command's `finish` calls `serve`, which sees `stopping_` and closes after the
  // answer.
  if (busy_) return;  // closes once its answer is out
  closeOnceSent();
}

// Closes now if everything is sent. Otherwise the write's completion calls this again.
void Connection::closeOnceSent() {
  flush();
  // Still writing: the write's completion comes back here.
  if (closed_ || writing_) return;
  close("shutdown");
}

// Idempotent: every later call returns at once.
void Connection::close(const char* reason) {
  if (closed_) return;
  // Keeps this object alive until the function returns, even if `server_.forget` drops the last
  // other reference.
  auto keep = shared_from_this();
  closed_ = true;
  // A connection closed before its handshake completed counts in the handshake metrics under a
  // cause taken from the close reason.
  if (handshake_) {
    std::string_view why = reason;
    server_.metrics().handshake(why == "bad-greeting"        ? Metrics::Handshake::BadGreeting
                                : why == "bad-version"       ? Metrics::Handshake::BadVersion
                                : why == "handshake-timeout" ? Metrics::Handshake::TimedOut
                                                             : Metrics::Handshake::Abandoned);
  }
  // `admitted_` is cleared so the address's slot is given back once only.
  if (admitted_) server_.release(address_);
  admitted_ = false;
  outHold_.reset();
  asio::error_code ec;
  socket_.close(ec);
  // The pending timer wait returns with `ec` set and does nothing.
  timer_.cancel();
  server_.log().detail("close", "conn=" + std::to_string(id_) + " reason=" + reason);
  server_.forget(id_);
}

}  // namespace server
