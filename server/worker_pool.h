// A few worker threads at a lower priority than the event loop, taking jobs
// from a bounded queue: the shape of every slow job the server does off the
// loop (hashing passwords, replaying recorded runs). A full queue refuses a
// job at once instead of letting a flood pile up behind slow ones.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class WorkerPool {
 public:
  struct Job {
    // On a worker; returns what tells of the result (a post to the loop),
    // called once the job's place is free again, so that whoever hears of
    // it can queue the next job at once.
    std::function<std::function<void()>()> run;
    std::function<void()> cancel;  // instead of run, when the job is called off before it starts
  };

  WorkerPool(int workers, std::size_t queueCapacity);
  // Calls off the jobs that have not started, and joins the workers.
  ~WorkerPool();

  // Queues a job; false when every worker is busy and the queue is full.
  bool submit(Job job);
  // Calls off every job that has not started; running ones finish.
  void cancelWaiting();
  // Jobs waiting for a worker (from any thread).
  std::size_t waiting();

 private:
  void work();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::size_t unfinished_ = 0;  // queued or running
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace server
