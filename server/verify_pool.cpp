/*
 * Checks uploaded run recordings and levels offered for publishing on a WorkerPool's threads, and
 * hands each report back on the event loop through asio::post. Every job pairs a run step with a
 * cancel step. The run step does the check on a worker and returns a function that posts the
 * report. The cancel step posts a refusal or an empty report instead. Both steps share the
 * caller's callback through one shared_ptr, so it is always invoked on the loop and never on a
 * worker.
 */
#include "verify_pool.h"

#include <asio/post.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "level/level_check.h"
#include "log.h"
#include "metrics.h"
#include "web.h"

namespace server {

VerifyPool::VerifyPool(asio::io_context& loop, int workers, std::size_t queueCapacity, RunLimits limits,
                       std::chrono::milliseconds extraDelay, Log& log, Metrics& metrics)
    : loop_(loop), log_(log), metrics_(metrics), limits_(limits), extraDelay_(extraDelay), pool_(workers, queueCapacity) {}

bool VerifyPool::submit(std::string recording, RunClaim claim, Done done) {
  // Shared because the run and cancel lambdas each hold a copy of it.
  auto tell = std::make_shared<Done>(std::move(done));
  WorkerPool::Job job;
  job.run = [this, recording = std::move(recording), claim = std::move(claim), tell]() -> std::function<void()> {
    RunReport report;
    auto began = std::chrono::steady_clock::now();
    // A check that fails in any way (even for want of memory) fails its own
    // upload; the worker goes on.
    try {
      // Any exception is caught below, so a throw fails only this upload and the worker goes on to
      // its next job.
      report = checkRun(recording, &claim, limits_);
    } catch (const std::exception& e) {
      log_.line("internal-error", "thread=verify error=" + Log::quoted(e.what()));
      report = RunReport();
      // The exception's text goes into detail, and "failed" becomes both the refusal and the
      // metric label.
      report.refusal = "failed";
      report.detail = e.what();
    }
    // A success is counted as "verified" and anything else under its refusal. The time covers only
    // the check, not the extra delay.
    metrics_.verification(report.ok() ? "verified" : report.refusal, std::chrono::steady_clock::now() - began);
    // Sleeps on the worker thread, which keeps that worker busy.
    if (extraDelay_.count() > 0) std::this_thread::sleep_for(extraDelay_);
    return [this, tell, report = std::move(report)]() mutable {
      asio::post(loop_, [tell, report = std::move(report)]() mutable { (*tell)(std::move(report)); });
    };
  };
  job.cancel = [this, tell] {
    RunReport r;
    r.refusal = "busy";
    r.detail = "the server is stopping";
    asio::post(loop_, [tell, r = std::move(r)]() mutable { (*tell)(std::move(r)); });
  };
  // Whether the job was accepted is the pool's answer.
  return pool_.submit(std::move(job));
}

bool VerifyPool::submitLevel(std::shared_ptr<const std::string> bytes, std::function<void(LevelReport)> done) {
  auto tell = std::make_shared<std::function<void(LevelReport)>>(std::move(done));
  WorkerPool::Job job;
  job.run = [this, bytes = std::move(bytes), tell]() -> std::function<void()> {
    LevelReport report;
    try {
      std::vector<LevelRecord> records;
      // An empty problem means the level may be published, and only then are bricks (one per
      // record) and the picture worked out.
      report.problem = publishProblem(*bytes, &records);
      if (report.problem.empty()) {
        report.bricks = static_cast<std::int64_t>(records.size());
        report.picture = levelPicture(records);
      }
      // Set even when a problem was found: the check ran to its end.
      report.checked = true;
    } catch (const std::exception& e) {
      log_.line("internal-error", "thread=verify error=" + Log::quoted(e.what()));
      // Discards anything set before the throw, such as bricks, leaving a default report.
      report = LevelReport();
    }
    return [this, tell, report = std::move(report)]() mutable {
      asio::post(loop_, [tell, report = std::move(report)]() mutable { (*tell)(std::move(report)); });
    };
  };
  // Cancelling sends the same default report as a check that threw.
  job.cancel = [this, tell] { asio::post(loop_, [tell] { (*tell)(LevelReport()); }); };
  return pool_.submit(std::move(job));
}

}  // namespace server
