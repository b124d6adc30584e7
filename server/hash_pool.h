// Password hashing and checking off the event loop: a few worker threads
// take jobs from a bounded queue. A full queue refuses a job at once instead of letting a
// flood of account requests pile up behind a slow hash.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "worker_pool.h"

namespace server {

class Log;

// A password kept only while something needs it, and wiped when it goes,
// however that ends.
struct Secret {
  std::string text;
  explicit Secret(std::string_view t) : text(t) {}
  explicit Secret(std::string&& t) : text(std::move(t)) {}
  ~Secret();
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
};

class HashPool {
 public:
  // Receives the hash string, or "" when hashing failed or was called off.
  using Done = std::function<void(std::string hash)>;
  enum class Verdict { Match, Mismatch, Failed };  // Failed: the check failed or was called off
  using Checked = std::function<void(Verdict)>;

  // `extraDelay` holds each finished hash back that long: tests use it to
  // keep the workers busy for as long as they need.
  // `log`: where a worker's failure is told. `testFaults`: the password
  // "fault-hash" makes a worker throw (tests only).
  HashPool(asio::io_context& loop, int workers, std::size_t queueCapacity, std::chrono::milliseconds extraDelay,
           Log& log, bool testFaults = false);

  // Queues a job; false when every worker is busy and the queue is full.
  // `done` runs on the loop.
  bool submit(std::string password, Done done);
  // Queues a check of `password` against a stored hash, on the same terms.
  bool check(std::string password, std::string hash, Checked done);
  // Calls off every job that has not started; running ones finish.
  void cancelWaiting() { pool_.cancelWaiting(); }
  // Jobs waiting for a worker (from any thread).
  std::size_t waiting() { return pool_.waiting(); }

 private:
  // Hashes (no stored hash) or checks; "" for a failure, else the hash or
  // "match" / "mismatch".
  std::string work(const std::string& password, const std::string& hash);
  bool enqueue(std::string password, std::string hash, std::function<void(std::string)> result);

  asio::io_context& loop_;
  Log& log_;
  bool testFaults_;
  std::chrono::milliseconds extraDelay_;
  WorkerPool pool_;  // last: its workers stop before the rest goes
};

// An Argon2id hash with the interactive limits; "" on failure.
std::string hashPassword(std::string_view password);

// A fresh session token: 32 random bytes as 64 lower-case hex digits.
std::string newSessionToken();
// What the storage keeps of a token: its BLAKE2b digest in hex. A token is
// random and long, so a fast digest is as good as a slow one here.
std::string tokenDigest(std::string_view token);

}  // namespace server
