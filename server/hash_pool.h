// Password hashing off the event loop: a few worker threads take jobs from a
// bounded queue. A full queue refuses a job at once instead of letting a
// flood of account requests pile up behind a slow hash.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class Log;

class HashPool {
 public:
  // Receives the hash string, or "" when hashing failed or was called off.
  using Done = std::function<void(std::string hash)>;

  // `extraDelay` holds each finished hash back that long: tests use it to
  // keep the workers busy for as long as they need.
  // `log`: where a worker's failure is told. `testFaults`: the password
  // "fault-hash" makes a worker throw (tests only).
  HashPool(asio::io_context& loop, int workers, std::size_t queueCapacity, std::chrono::milliseconds extraDelay,
           Log& log, bool testFaults = false);
  ~HashPool();

  // Queues a job; false when every worker is busy and the queue is full.
  // `done` runs on the loop.
  bool submit(std::string password, Done done);
  // Calls off every job that has not started; running ones finish.
  void cancelWaiting();
  // Jobs waiting for a worker (from any thread).
  std::size_t waiting();

 private:
  struct Job {
    std::string password;
    Done done;
  };
  void work();

  asio::io_context& loop_;
  Log& log_;
  bool testFaults_;
  std::size_t capacity_;
  std::chrono::milliseconds extraDelay_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t unfinished_ = 0;  // queued or being hashed
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// An Argon2id hash with the interactive limits; "" on failure.
std::string hashPassword(std::string_view password);

}  // namespace server
