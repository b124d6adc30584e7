#include "worker_pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace server {

WorkerPool::WorkerPool(int workers, std::size_t queueCapacity) : capacity_(queueCapacity) {
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  for (Job& j : queue_)
    if (j.cancel) j.cancel();
}

bool WorkerPool::submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counting the running jobs as well makes the limit exact: a worker that
    // has not yet taken its job leaves no extra place in the queue.
    if (stopping_ || unfinished_ >= threads_.size() + capacity_) return false;
    queue_.push_back(std::move(job));
    ++unfinished_;
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::cancelWaiting() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
    unfinished_ -= dropped.size();
  }
  for (Job& j : dropped)
    if (j.cancel) j.cancel();
}

std::size_t WorkerPool::waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void WorkerPool::work() {
  // A job takes a core for a while: the event loop must win whenever it
  // wants the processor, so the workers run at a lower priority.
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
    std::function<void()> tell = job.run();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --unfinished_;
    }
    if (tell) tell();
  }
}

}  // namespace server
