#include "queued_storage.h"

#include <asio/post.hpp>

namespace server {

void QueuedStorage::startWorkers(int count) {
  running_ = count;
  for (int i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(i); });
}

void QueuedStorage::stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void QueuedStorage::enqueue(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void QueuedStorage::createAccount(std::string name, std::string passwordHash, Done done) {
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

void QueuedStorage::bestScores(std::string level, TableDone done) {
  enqueue({.kind = Job::Kind::Read, .level = std::move(level), .tableDone = std::move(done)});
}

void QueuedStorage::leaderboard(std::size_t maxLevels, BoardDone done) {
  enqueue({.kind = Job::Kind::Board, .maxLevels = maxLevels, .boardDone = std::move(done)});
}

void QueuedStorage::close(std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    closed_ = std::move(done);
  }
  wake_.notify_all();
}

void QueuedStorage::work(int worker) {
  std::vector<Job> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) {
        // The last worker out reports the close.
        std::function<void()> closed;
        if (--running_ == 0) closed = std::move(closed_);
        lock.unlock();
        if (closed) asio::post(loop_, std::move(closed));
        return;
      }
      if (queue_.size() <= maxBatch_) {
        batch.swap(queue_);
      } else {
        std::move(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(maxBatch_), std::back_inserter(batch));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(maxBatch_));
      }
    }
    // Jobs left behind for lack of room go to the next free worker.
    wake_.notify_one();
    Completions done;
    runBatch(worker, batch, done);
    batch.clear();
    asio::post(loop_, [c = done.take()]() mutable {
      for (auto& f : c) f();
    });
  }
}

}  // namespace server
