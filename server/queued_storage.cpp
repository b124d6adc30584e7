/*
 * Turns each storage call into a Job on one shared queue, and runs worker threads that each take
 * up to maxBatch_ waiting jobs at a time, fail those that waited past the deadline, pass the rest
 * to the backend's runBatch, and post all of the batch's completions to the loop in one call. The
 * queue, closing_, running_, closed_ and busySince_ are shared under mutex_, and wake_ signals a
 * new job or the close. startWorkers must run before any job is served. close lets the workers
 * finish the queue, and the last one to leave posts the close completion; stopWorkers joins the
 * threads.
 */
#include "queued_storage.h"

#include <asio/post.hpp>

#include <algorithm>
#include <new>

#include "log.h"

namespace server {

void QueuedStorage::startWorkers(int count) {
  // running_ counts the workers still looping, so that the last one to exit can be identified;
  // busySince_ is sized before any thread starts, so every worker index is valid.
  running_ = count;
  busySince_.assign(static_cast<std::size_t>(count), Clock::time_point{});
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(i); });
}

void QueuedStorage::stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queue is not emptied here: the workers still take every waiting job and exit only once
    // it is empty.
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void QueuedStorage::enqueue(Job job) {
  // This timestamp drives both the deadline check in work and oldestRequestAge.
  job.queued = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void QueuedStorage::createAccount(std::string name, std::string passwordHash, Done done) {
  // Designated initialisers leave every other field at its default; for an account, `hash` carries
  // the password hash.
  enqueue({.kind = Job::Kind::Account,
           .name = std::move(name),
           .hash = std::move(passwordHash),
           .done = std::move(done)});
}

void QueuedStorage::recordScore(std::string level, ScoreRow row, Done done) {
  enqueue({.kind = Job::Kind::Score,
           .level = std::move(level),
           .name = std::move(row.name),
           .time = row.time,
           .score = row.score,
           .done = std::move(done)});
}

void QueuedStorage::recordRun(std::string level, ScoreRow row, std::string recording, Done done) {
  enqueue({.kind = Job::Kind::Run,
           .level = std::move(level),
           .name = std::move(row.name),
           .recording = std::move(recording),
           .time = row.time,
           .score = row.score,
           .done = std::move(done)});
}

void QueuedStorage::recording(std::int64_t id, RecordingDone done) {
  enqueue({.kind = Job::Kind::Recording, .runId = id, .recordingDone = std::move(done)});
}

void QueuedStorage::findAccount(std::string name, AccountDone done) {
  enqueue({.kind = Job::Kind::FindAccount, .name = std::move(name), .accountDone = std::move(done)});
}

void QueuedStorage::openSession(std::string name, std::string tokenDigest, std::int64_t now, std::int64_t expires,
                                Done done) {
  enqueue({.kind = Job::Kind::OpenSession,
           .name = std::move(name),
           .hash = std::move(tokenDigest),
           .now = now,
           .expires = expires,
           .done = std::move(done)});
}

void QueuedStorage::closeSession(std::string tokenDigest, Done done) {
  enqueue({.kind = Job::Kind::CloseSession, .hash = std::move(tokenDigest), .done = std::move(done)});
}

void QueuedStorage::findSession(std::string tokenDigest, std::int64_t now, AccountDone done) {
  enqueue({.kind = Job::Kind::FindSession, .hash = std::move(tokenDigest), .now = now, .accountDone = std::move(done)});
}

void QueuedStorage::bestScores(std::string level, TableDone done) {
  enqueue({.kind = Job::Kind::Read, .level = std::move(level), .tableDone = std::move(done)});
}

void QueuedStorage::leaderboard(std::size_t maxLevels, BoardDone done) {
  enqueue({.kind = Job::Kind::Board, .maxLevels = maxLevels, .boardDone = std::move(done)});
}

void QueuedStorage::publishLevel(SharedLevel level, PublishLimits limits, LevelsDone done) {
  enqueue({.kind = Job::Kind::Publish, .shared = std::move(level), .limits = limits, .levelsDone = std::move(done)});
}

void QueuedStorage::removeLevels(LevelRemoval which, LevelsDone done) {
  enqueue({.kind = Job::Kind::RemoveLevels, .removal = std::move(which), .levelsDone = std::move(done)});
}

void QueuedStorage::sharedLevels(LevelOrder order, std::size_t max, bool pictures, LevelsDone done) {
  enqueue({.kind = Job::Kind::LevelList, .maxLevels = max, .order = order, .flag = pictures,
           .levelsDone = std::move(done)});
}

void QueuedStorage::sharedLevelFile(std::string id, bool counted, LevelsDone done) {
  enqueue({.kind = Job::Kind::LevelFile, .level = std::move(id), .flag = counted, .levelsDone = std::move(done)});
}

void QueuedStorage::close(std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    closed_ = std::move(done);
  }
  wake_.notify_all();
}

double QueuedStorage::oldestRequestAge() {
  // Starting from now makes an idle storage report zero; the age covers both queued jobs and
  // batches still being run.
  Clock::time_point now = Clock::now(), oldest = now;
  std::lock_guard<std::mutex> lock(mutex_);
  // The queue is in the order of arrival.
  if (!queue_.empty()) oldest = queue_.front().queued;
  for (Clock::time_point t : busySince_)
    if (t != Clock::time_point{} && t < oldest) oldest = t;
  return std::chrono::duration<double>(now - oldest).count();
}

void QueuedStorage::work(int worker) {
  std::vector<Job> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Once closing_ is set, a worker keeps taking jobs while any remain, so the queue drains
      // before the workers exit.
      wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) {
        // The last worker out reports the close.
        std::function<void()> closed;
        // Only the last worker moves closed_ out; the others exit holding an empty function and
        // post nothing.
        if (--running_ == 0) closed = std::move(closed_);
        lock.unlock();
        if (closed) asio::post(loop_, std::move(closed));
        return;
      }
      // The swap leaves queue_ empty because batch was cleared after the previous round; otherwise
      // the oldest jobs are taken, e.g. with 300 waiting and a limit of 256, 256 are taken and 44
      // remain.
      if (queue_.size() <= maxBatch_) {
        batch.swap(queue_);
      } else {
        std::move(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(maxBatch_), std::back_inserter(batch));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(maxBatch_));
      }
      // The queue is in arrival order, so the front is the oldest job of the batch.
      busySince_[static_cast<std::size_t>(worker)] = batch.front().queued;
    }
    // Jobs left behind for lack of room go to the next free worker.
    wake_.notify_one();
    Completions done;
    // A job that waited past the deadline has been answered Fail by its
    // connection: doing it now would only add to a backlog (and keep an
    // upload its player was told had failed).
    Clock::time_point now = Clock::now();
    // stable_partition keeps the jobs still in time in arrival order, and runBatch receives them
    // in that order.
    auto late = std::stable_partition(batch.begin(), batch.end(),
                                      [&](const Job& j) { return now - j.queued < options_.deadline; });
    if (late != batch.end()) {
      std::vector<Job> expired(std::make_move_iterator(late), std::make_move_iterator(batch.end()));
      batch.erase(late, batch.end());
      done.fail(expired);
    }
    // Whatever goes wrong in a batch (even running out of memory) fails its
    // own jobs and no more: the worker goes on with the next.
    try {
      // Test hook: a job for the level "fault-storage" throws bad_alloc to exercise the recovery
      // path below.
      if (options_.testFaults)
        for (const Job& j : batch)
          if (j.level == "fault-storage") throw std::bad_alloc();
      if (!batch.empty()) runBatch(worker, batch, done);
    } catch (const std::exception& e) {
      log_.line("internal-error", "thread=storage error=" + Log::quoted(e.what()));
      // The backend is reset before the batch is failed; fail skips jobs already answered, because
      // each answer takes the job's completion, so no job is answered twice.
      recover(worker);
      done.fail(batch);
    }
    batch.clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The worker is marked idle before its answers are posted, so oldestRequestAge stops
      // counting its batch.
      busySince_[static_cast<std::size_t>(worker)] = Clock::time_point{};
    }
    // take moves the list out; the completions run on the loop in the order the jobs were
    // answered.
    asio::post(loop_, [c = done.take()]() mutable {
      for (auto& f : c) f();
    });
  }
}

}  // namespace server
