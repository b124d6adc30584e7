// The event loop's side of the server: one thread accepts connections, runs
// every connection's handshake and commands, and hands slow work (hashing,
// commits) to the hash pool and the storage, whose completions come back to
// the loop.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <map>
#include <unordered_map>
#include <vector>

#include "hash_pool.h"
#include "log.h"
#include "metrics.h"
#include "options.h"
#include "rate_limit.h"
#include "storage.h"

namespace server {

class Connection;
class VerifyPool;
class WebServer;

class Server {
 public:
  Server(asio::io_context& loop, const Options& options, Log& log, Metrics& metrics, Storage& storage,
         HashPool& hashes);
  ~Server();

  // Binds and listens; false with the reason in `error`.
  bool listen(std::string& error);
  unsigned short port() const;
  // Accepts connections and watches for SIGINT and SIGTERM. When one
  // arrives, no new connection is taken, each connection finishes its
  // command under way and is closed, the storage commits what it holds, and
  // the loop runs out of work.
  void start();
  // Web pages served alongside: a stop ends them before the storage closes.
  void attachWeb(WebServer& web) { web_ = &web; }
  // Where recorded runs are replayed (none: every one is answered busy).
  void attachVerifier(VerifyPool& pool) { verifier_ = &pool; }
  VerifyPool* verifier() { return verifier_; }

  // For the connections.
  asio::io_context& loop() { return loop_; }
  const Options& options() const { return options_; }
  Log& log() { return log_; }
  Metrics& metrics() { return metrics_; }
  Storage& storage() { return storage_; }
  HashPool& hashes() { return hashes_; }
  bool allowAccountRequest(const std::string& address);
  // A login may go ahead: the failures of its account (name folded) and of
  // its address are within their limits. It counts as a failure until
  // loginSucceeded() takes it back.
  bool allowLogin(const std::string& address, const std::string& account);
  void loginSucceeded(const std::string& address, const std::string& account);
  bool stopping() const { return stopping_; }
  // The stop gave up waiting for the storage's threads (a hung database):
  // the process must end without waiting for them either.
  bool storageAbandoned() const { return storageAbandoned_; }
  std::size_t connectionCount() const { return connections_.size(); }
  void forget(std::uint64_t id);
  // A connection's client is known (at once, or from a balancer's header):
  // counts it against its address, or says that address has its fill.
  bool admit(const std::string& address);
  void release(const std::string& address);
  // A connection closed at once; logged once per address, reason and
  // interval, with a count at the end of the interval.
  void refuse(const std::string& address, const std::string& peer, const char* reason);
  // The idle limit now: it shrinks as the server fills, so that idle
  // connections make way for players.
  std::chrono::milliseconds idleLimit() const;

 private:
  void accept();
  void watchSignals();
  // SIGTERM with the web port on: /ready fails at once, players are served
  // for the drain period, then stop().
  void drain(int signal);
  void stop(int signal);
  void finishIfIdle();
  bool trusted(const asio::ip::address& a) const;
  void summariseRefusals();
  void sweepIdle();

  asio::io_context& loop_;
  const Options& options_;
  Log& log_;
  Metrics& metrics_;
  Storage& storage_;
  HashPool& hashes_;
  WebServer* web_ = nullptr;  // until its requests under way are answered
  VerifyPool* verifier_ = nullptr;
  asio::ip::tcp::acceptor acceptor_;
  asio::signal_set signals_;
  asio::steady_timer retry_;  // accepting again after running out of descriptors
  asio::steady_timer grace_;  // the longest a stop waits for busy connections
  asio::steady_timer drain_;  // the end of the drain period
  bool draining_ = false;
  asio::steady_timer summary_;  // the end of the refusals' interval
  asio::steady_timer sweep_;    // closing idle connections while more than half full
  bool sweeping_ = false;
  RateLimiter accountRequests_;
  RateLimiter loginsByAccount_, loginsByAddress_;
  std::vector<std::pair<asio::ip::address, unsigned>> trusted_;  // networks: address, prefix bits
  std::unordered_map<std::string, std::size_t> perAddress_;
  std::map<std::pair<std::string, std::string>, std::size_t> refusals_;  // (address, reason): refusals after the first
  std::chrono::steady_clock::time_point refusalsSince_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> connections_;
  std::uint64_t nextId_ = 1;
  bool stopping_ = false;
  bool storageClosing_ = false;
  bool storageClosed_ = false;
  bool storageAbandoned_ = false;
};

}  // namespace server
