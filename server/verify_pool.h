// Recorded runs checked off the event loop: a few worker threads (one per
// core by default) replay them with the game's own code, taking jobs from a
// bounded queue. A full queue refuses a run at once ("busy") rather than
// letting a flood of uploads wait behind minutes of replays.
#pragma once

#include <asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>

#include "app/run_check.h"
#include "worker_pool.h"

namespace server {

class Log;
class Metrics;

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
  // Calls off every check that has not started (a stop): each is told
  // with the refusal "busy".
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
