// Recorded runs checked off the event loop: a few worker threads (one per
// core by default) replay them with the game's own code, taking jobs from a
// bounded queue. A full queue refuses a run at once ("busy") rather than
// letting a flood of uploads wait behind minutes of replays. Levels offered
// for sharing are read (and drawn) by the same threads: a hostile file of
// the largest size takes tens of milliseconds to read.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/run_check.h"
#include "worker_pool.h"

namespace server {

class Log;
class Metrics;

// What reading a level offered for sharing found.
struct LevelReport {
  bool checked = false;  // false: not read (the server is stopping, or the read failed)
  std::string problem;   // why it cannot be shared; empty: it can
  std::int64_t bricks = 0;
  std::string picture;   // its bricks drawn for the web pages
};

class VerifyPool {
 public:
  // Runs on the loop with the check's report.
  using Done = std::function<void(RunReport)>;

  // `extraDelay` holds each finished check back that long: tests use it to
  // keep the workers busy for as long as they need.
  VerifyPool(asio::io_context& loop, int workers, std::size_t queueCapacity, RunLimits limits,
             std::chrono::milliseconds extraDelay, Log& log, Metrics& metrics);

  // Queues a check; false when every worker is busy and the queue is full.
  bool submit(std::string recording, RunClaim claim, Done done);
  // Queues the reading of a level; false when the queue is full. `done`
  // runs on the loop.
  bool submitLevel(std::shared_ptr<const std::string> bytes, std::function<void(LevelReport)> done);
  // Calls off every check that has not started (a stop): each is told
  // with the refusal "busy" (a level: not checked).
  void cancelWaiting() { pool_.cancelWaiting(); }
  // Checks waiting for a worker (from any thread).
  std::size_t waiting() { return pool_.waiting(); }

 private:
  asio::io_context& loop_;
  Log& log_;
  Metrics& metrics_;
  RunLimits limits_;
  std::chrono::milliseconds extraDelay_;
  WorkerPool pool_;  // last: its workers stop before the rest goes
};

}  // namespace server
