#include "hash_pool.h"

#include <sodium.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio/post.hpp>

#include <new>

#include "log.h"

namespace server {

std::string hashPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

HashPool::HashPool(asio::io_context& loop, int workers, std::size_t queueCapacity,
                   std::chrono::milliseconds extraDelay, Log& log, bool testFaults)
    : loop_(loop), log_(log), testFaults_(testFaults), capacity_(queueCapacity), extraDelay_(extraDelay) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

HashPool::~HashPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  for (Job& j : queue_) sodium_memzero(j.password.data(), j.password.size());
}

bool HashPool::submit(std::string password, Done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting the jobs being hashed as well makes the limit exact: a worker
    // that has not yet taken its job leaves no extra place in the queue.
    if (stopping_ || unfinished_ >= threads_.size() + capacity_) {
      sodium_memzero(password.data(), password.size());
      return false;
    }
    queue_.push_back(Job{std::move(password), std::move(done)});
    ++unfinished_;
  }
  wake_.notify_one();
  return true;
}

void HashPool::cancelWaiting() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    unfinished_ -= dropped.size();
  }
  for (Job& j : dropped) {
    sodium_memzero(j.password.data(), j.password.size());
    asio::post(loop_, [d = std::move(j.done)] { d({}); });
  }
}

std::size_t HashPool::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void HashPool::work() {
  // A hash takes a core for tens of milliseconds; the event loop must win
  // whenever it wants the processor, so the workers run at a lower priority.
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string hash;
    // A hash that fails in any way (even for want of memory) fails its own
    // account request, answered Fail; the worker goes on.
    try {
      if (testFaults_ && job.password == "fault-hash") throw std::bad_alloc();
      hash = hashPassword(job.password);
    } catch (const std::exception& e) {
      log_.line("internal-error", "thread=hash error=" + Log::quoted(e.what()));
      hash.clear();
    }
    sodium_memzero(job.password.data(), job.password.size());
    if (extraDelay_.count() > 0) std::this_thread::sleep_for(extraDelay_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --unfinished_;
    }
    asio::post(loop_, [d = std::move(job.done), h = std::move(hash)]() mutable { d(std::move(h)); });
  }
}

}  // namespace server
