// One line per event: a UTC time stamp with milliseconds, the event word,
// then key=value fields. Text that came from a client is quoted with anything
// unprintable escaped, so no client can forge a line.
//
// Lines go to a bounded queue that a thread of its own writes out (to
// standard error, or to a file that SIGHUP reopens), so a log reader that
// stops reading never holds up a player: when the queue is full lines are
// dropped, counted, and the count is written as soon as writing goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace server {

class Log {
 public:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    std::string file;  // empty: standard error
    bool warningsOnly = false;
    std::size_t buffer = 1 << 20;  // bytes of lines waiting to be written
    Clock::duration summaryInterval = std::chrono::seconds(10);
    bool testFaults = false;  // a line with "fault-log" makes the writer throw (tests only)
  };

  explicit Log(Settings settings);
  // Writes what is queued (for a short while at most) and stops the writer.
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Opens the log file, if there is one; false with the reason in `error`.
  bool open(std::string& error);
  const std::string& file() const { return settings_.file; }

  // An event every operator wants: start, stop, errors, refusals.
  void line(std::string_view event, std::string_view fields = {});
  // One per connection, command or web request: left out at --log-level
  // warning.
  void detail(std::string_view event, std::string_view fields = {});
  // An error that may come in floods (a full disk fails every commit): the
  // first of a kind is written, identical ones within the summary interval
  // are only counted, and one line with the count closes the interval.
  void repeating(std::string_view event, std::string_view fields = {});

  // Reopens the file (after a log rotation moved it away).
  void reopen();
  // Waits, for a second at most, until the queued lines are written.
  void flush();
  // Lines dropped so far because the queue was full.
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  // A client's text as a log value: "..." with \" \\ and \xNN escapes.
  static std::string quoted(std::string_view text);

 private:
  void enqueue(std::string text);
  void run();
  void writeUntilStopped();
  void summarise(Clock::time_point now, bool all);
  bool writeAll(std::string_view s, int fd);

  Settings settings_;
  int fd_ = 2;
  std::mutex mutex_;
  std::condition_variable wake_, written_;
  std::string queue_;
  std::uint64_t queuedCount_ = 0, writtenCount_ = 0;
  bool stop_ = false, reopen_ = false;
  Clock::time_point giveUp_{};  // once stopping: the writer leaves by then
  std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t reportedDropped_ = 0;  // the writer's own
  struct Repeat {
    Clock::time_point since;
    std::uint64_t more = 0;
  };
  std::map<std::string, Repeat> repeats_;  // under mutex_
  std::thread writer_;
};

}  // namespace server
