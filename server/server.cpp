/*
 * Accepts TCP connections, admits or refuses each by the total count and by a count per address,
 * and keeps the live Connections by id. It shortens the idle timeout as the server fills and
 * rate-limits account requests and logins. On SIGTERM with a drain period, it marks the web
 * endpoint not ready and waits before stopping. stop closes the acceptor, cancels timers and
 * waiting work, and stops each connection. Once no connection or web endpoint remains,
 * finishIfIdle closes storage and stops the loop, and the grace timer bounds each of these waits.
 */
#include "server.h"

#include <algorithm>
#include <charconv>
#include <csignal>

#include "connection.h"
#include "verify_pool.h"
#include "web.h"

namespace server {

Server::Server(asio::io_context& loop, const Options& options, Log& log, Metrics& metrics, Storage& storage,
               HashPool& hashes)
    : loop_(loop),
      options_(options),
      log_(log),
      metrics_(metrics),
      storage_(storage),
      hashes_(hashes),
      acceptor_(loop),
      signals_(loop, SIGINT, SIGTERM),
      retry_(loop),
      grace_(loop),
      drain_(loop),
      summary_(loop),
      sweep_(loop),
      accountRequests_(options.accountsPerMinute, std::chrono::minutes(1)),
      loginsByAccount_(options.loginFailuresPerAccount, std::chrono::minutes(15)),
      loginsByAddress_(options.loginFailuresPerAddress, std::chrono::minutes(15)) {}

Server::~Server() = default;

bool Server::listen(std::string& error) {
  asio::error_code ec;
  for (const std::string& t : options_.trustedProxies) {
    std::size_t slash = t.find('/');
    asio::ip::address net = asio::ip::make_address(t.substr(0, slash), ec);
    unsigned bits = net.is_v4() ? 32 : 128;
    if (!ec && slash != std::string::npos) {
      std::string prefix = t.substr(slash + 1);
      unsigned p = 0;
      auto [end, e] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), p);
      if (e != std::errc() || end != prefix.data() + prefix.size() || prefix.empty() || p > bits)
        ec = asio::error::invalid_argument;
      bits = p;
    }
    if (ec) {
      error = "cannot read the address or network \"" + t + "\" of --trust-proxy";
      return false;
    }
    trusted_.emplace_back(net, bits);
  }
  asio::ip::address address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "cannot read the address \"" + options_.bind + "\"";
    return false;
  }
  asio::ip::tcp::endpoint at(address, static_cast<unsigned short>(options_.port));
  acceptor_.open(at.protocol(), ec);
  // reuse_address is set before bind, so a restarted server can bind while old sockets linger in
  // TIME_WAIT.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options_.bind + " port " + std::to_string(options_.port) + ": " + ec.message();
    return false;
  }
  return true;
}

unsigned short Server::port() const {
  asio::error_code ec;
  return acceptor_.local_endpoint(ec).port();
}

void Server::start() {
  watchSignals();
  accept();
}

void Server::watchSignals() {
  signals_.async_wait([this](const asio::error_code& ec, int signal) {
    // ec is set when stop cancels signals_, and stopping_ ignores any signal that arrives after
    // the stop.
    if (ec || stopping_) return;
    // SIGINT is someone at a terminal, and a second signal during the drain
    // someone who will not wait: both stop at once.
    if (signal == SIGTERM && !draining_ && web_ && options_.drain.count() > 0) {
      drain(signal);
      watchSignals();
      return;
    }
    stop(signal);
  });
}

void Server::drain(int signal) {
  draining_ = true;
  web_->notReady();
  log_.line("drain", "signal=SIGTERM ms=" + std::to_string(options_.drain.count()) +
                         " connections=" + std::to_string(connections_.size()));
  drain_.expires_after(options_.drain);
  drain_.async_wait([this, signal](const asio::error_code& e) {
    // stop cancels drain_, so a timer that ends in error never calls stop a second time.
    if (!e) stop(signal);
  });
}

void Server::accept() {
  acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
    // operation_aborted follows the acceptor's close in stop; no further accept is started.
    if (stopping_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or memory: try again shortly rather than spin.
      log_.repeating("accept-error", "error=" + Log::quoted(ec.message()));
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](const asio::error_code& e) {
        if (!e && !stopping_) accept();
      });
      return;
    }
    asio::error_code e;
    asio::ip::tcp::endpoint remote = socket.remote_endpoint(e);
    // If the remote endpoint cannot be read, the address is "unknown" and the peer is "unknown:0",
    // taken from the default endpoint.
    std::string address = e ? "unknown" : remote.address().to_string();
    std::string peer = address + ":" + std::to_string(remote.port());
    // Behind a trusted balancer the client's address comes with its header.
    bool proxied = !e && trusted(remote.address());
    if (connections_.size() >= options_.maxConnections) {
      refuse(address, peer, "too-many-connections");
      socket.close(e);
    } else if (!proxied && !admit(address)) {
      refuse(address, peer, "too-many-from-address");
      socket.close(e);
    } else {
      // Ids only increase and key connections_; forget removes a connection by its id.
      std::uint64_t id = nextId_++;
      auto c = std::make_shared<Connection>(*this, std::move(socket), id, std::move(address), peer, proxied);
      connections_.emplace(id, c);
      metrics_.connectionOpened();
      if (!proxied)
        log_.detail("open", "conn=" + std::to_string(id) + " peer=" + peer +
                                " connections=" + std::to_string(connections_.size()));
      c->start();
      // The sweep runs only once idleLimit drops below idleTimeout, which means the server is more
      // than half full; sweeping_ keeps at most one sweep timer pending.
      if (!sweeping_ && idleLimit() < options_.idleTimeout) sweepIdle();
    }
    // Accepting is re-armed after every connection, including refused ones.
    accept();
  });
}

bool Server::trusted(const asio::ip::address& a) const {
  // Compares the first `bits` bits, most significant first: 8 bits compares all of byte 0, and 0
  // bits matches every address of the family. Families never cross, so an IPv4 entry does not
  // match an IPv6 peer.
  for (const auto& [net, bits] : trusted_) {
    if (net.is_v4() != a.is_v4()) continue;
    auto match = [&](const auto& x, const auto& y) {
      for (unsigned i = 0; i < bits; ++i) {
        unsigned byte = i / 8, bit = 7 - i % 8;
        if (((x[byte] >> bit) & 1) != ((y[byte] >> bit) & 1)) return false;
      }
      return true;
    };
    if (a.is_v4() ? match(a.to_v4().to_bytes(), net.to_v4().to_bytes())
                  : match(a.to_v6().to_bytes(), net.to_v6().to_bytes()))
      return true;
  }
  return false;
}

namespace {

// What the limit per address counts by: an IPv4 address, or an IPv6 /64,
// the least a single subscriber is given.
std::string limitKey(const std::string& address) {
  asio::error_code ec;
  asio::ip::address a = asio::ip::make_address(address, ec);
  // IPv4, v4-mapped and unparsable addresses (such as "unknown") count by themselves;
  // 2001:db8:1:2:3:4:5:6 counts as "2001:db8:1:2::/64".
  if (ec || !a.is_v6() || a.to_v6().is_v4_mapped()) return address;
  asio::ip::address_v6::bytes_type b = a.to_v6().to_bytes();
  for (std::size_t i = 8; i < 16; ++i) b[i] = 0;
  return asio::ip::address_v6(b).to_string() + "/64";
}

}  // namespace

bool Server::admit(const std::string& address) {
  std::string key = limitKey(address);
  // operator[] inserts a zero count; with a limit of 0 that entry is erased again, so refused
  // addresses do not grow the map.
  std::size_t& n = perAddress_[key];
  if (n >= options_.maxPerAddress) {
    if (n == 0) perAddress_.erase(key);
    return false;
  }
  ++n;
  return true;
}

void Server::release(const std::string& address) {
  auto it = perAddress_.find(limitKey(address));
  // The address must be the one admit counted; a key that is not found is ignored.
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

void Server::refuse(const std::string& address, const std::string& peer, const char* reason) {
  metrics_.connectionRefused(reason);
  // However many addresses refused in one interval, the table stays small.
  constexpr std::size_t maxKinds = 4096;
  // Once 4096 keys are held, each further new address is counted under "others" for its reason.
  auto key = std::make_pair(refusals_.size() < maxKinds ? address : std::string("others"), std::string(reason));
  auto it = refusals_.find(key);
  if (it != refusals_.end()) {
    ++it->second;
    return;
  }
  log_.line("refuse", "peer=" + peer + " reason=" + reason);
  // The first refusal of an interval arms the summary timer; summariseRefusals clears the table,
  // so the next refusal arms it again.
  if (refusals_.empty()) {
    refusalsSince_ = std::chrono::steady_clock::now();
    summary_.expires_after(options_.summaryInterval);
    summary_.async_wait([this](const asio::error_code& e) {
      if (!e) summariseRefusals();
    });
  }
  refusals_.emplace(std::move(key), 0);
}

void Server::summariseRefusals() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - refusalsSince_);
  for (const auto& [key, more] : refusals_) {
    // A key refused only once was already logged when it happened.
    if (more == 0) continue;
    log_.line("refuse", "peer=" + key.first + " reason=" + key.second + " repeated=" + std::to_string(more) +
                            " seconds=" + std::to_string(seconds.count()));
  }
  refusals_.clear();
}

std::chrono::milliseconds Server::idleLimit() const {
  using std::chrono::milliseconds;
  // Example with a limit of 1000 and 750 open: fill is 0.75 and k is 0.5, giving busy plus half of
  // (idle − busy); at or above full, k is 0 and the result is busy.
  double fill = static_cast<double>(connections_.size()) / static_cast<double>(options_.maxConnections);
  milliseconds idle = options_.idleTimeout, busy = std::min(options_.busyIdleTimeout, idle);
  if (fill <= 0.5) return idle;
  double k = std::max(0.0, (1.0 - fill) / 0.5);
  return busy + milliseconds(static_cast<milliseconds::rep>(static_cast<double>((idle - busy).count()) * k));
}

void Server::sweepIdle() {
  sweeping_ = true;
  // A quarter of busyIdleTimeout, clamped between 50 ms and 1 s: 2 s gives 500 ms.
  auto period = std::clamp(options_.busyIdleTimeout / 4, std::chrono::milliseconds(50),
                           std::chrono::milliseconds(1000));
  sweep_.expires_after(period);
  sweep_.async_wait([this](const asio::error_code& e) {
    sweeping_ = false;
    if (e || stopping_) return;
    std::chrono::milliseconds limit = idleLimit();
    auto now = std::chrono::steady_clock::now();
    // Iterates over a copy, so connections_ may change while closeIfIdle runs.
    std::vector<std::shared_ptr<Connection>> all;
    for (auto& [id, c] : connections_) all.push_back(c);
    for (auto& c : all) c->closeIfIdle(now, limit);
    // The sweep re-arms only while the server is still more than half full; otherwise accept
    // restarts it later.
    if (idleLimit() < options_.idleTimeout) sweepIdle();
  });
}

bool Server::allowAccountRequest(const std::string& address) {
  return accountRequests_.allow(address, RateLimiter::Clock::now());
}

bool Server::allowLogin(const std::string& address, const std::string& account) {
  RateLimiter::Clock::time_point now = RateLimiter::Clock::now();
  // If the account is over its limit, the address's event is taken back, so the refused attempt
  // counts against neither limit.
  if (!loginsByAddress_.allow(address, now)) return false;
  if (loginsByAccount_.allow(account, now)) return true;
  loginsByAddress_.forgive(address);
  return false;
}

void Server::loginSucceeded(const std::string& address, const std::string& account) {
  // Takes back both events that allowLogin counted, so only failed logins use up the limits; it
  // assumes allowLogin returned true for this pair.
  loginsByAddress_.forgive(address);
  loginsByAccount_.forgive(account);
}

void Server::forget(std::uint64_t id) {
  // Metrics change only when the id was still present, so a repeated forget does no harm.
  if (connections_.erase(id)) metrics_.connectionClosed();
  if (stopping_) finishIfIdle();
}

void Server::stop(int signal) {
  if (stopping_) return;
  stopping_ = true;
  drain_.cancel();
  signals_.cancel();
  if (web_) web_->notReady();
  log_.line("stop", std::string("signal=") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                        " connections=" + std::to_string(connections_.size()));
  asio::error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
  sweep_.cancel();
  summary_.cancel();
  // The summary timer was just cancelled, so the pending refusal summary is written now.
  summariseRefusals();
  hashes_.cancelWaiting();
  if (verifier_) verifier_->cancelWaiting();
  if (web_) {
    // The web endpoint stops asynchronously; its callback clears web_ and tries finishIfIdle
    // again.
    web_->stop(loop_, [this] {
      web_ = nullptr;
      finishIfIdle();
    });
  }
  std::vector<std::shared_ptr<Connection>> all;
  for (auto& [id, c] : connections_) all.push_back(c);
  for (auto& c : all) c->stop();
  // A command under way ends within a hash and a commit, and an answer being
  // sent within a reading client's round trips; a connection still busy
  // after the grace is closed without the rest.
  grace_.expires_after(options_.shutdownGrace);
  grace_.async_wait([this](const asio::error_code& e) {
    // An error means finishIfIdle cancelled the grace timer so it could reuse it for the storage
    // wait.
    if (e) return;
    std::vector<std::shared_ptr<Connection>> left;
    for (auto& [id, c] : connections_) left.push_back(c);
    for (auto& c : left) c->close("shutdown-forced");
  });
  // Covers the case where no connection and no web endpoint is left to call it later.
  finishIfIdle();
}

void Server::finishIfIdle() {
  // storageClosing_ makes sure storage is closed only once, whichever caller gets here first.
  if (!connections_.empty() || web_ || storageClosing_) return;
  storageClosing_ = true;
  grace_.cancel();
  storage_.close([this] {
    storageClosed_ = true;
    loop_.stop();
  });
  // A database that hangs would hold the stop for as long as it hangs. What
  // it still has in hand was answered Fail at the deadline (or is being
  // answered, and is the database's to finish): past the grace, it is left.
  grace_.expires_after(options_.shutdownGrace);
  grace_.async_wait([this](const asio::error_code& e) {
    // storageClosed_ covers a close that completes just as the timer fires.
    if (e || storageClosed_) return;
    log_.line("stop-forced", "what=storage reason=\"the database does not answer\"");
    storageAbandoned_ = true;
    loop_.stop();
  });
}

}  // namespace server
