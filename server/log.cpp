/*
 * Formats each event as one stamped line and hands it to a single writer thread through a
 * byte-bounded string queue kept under one mutex. Callers append to the queue under the lock and
 * wake the writer. The writer swaps the whole queue out, writes it with the lock released, then
 * raises writtenCount_ to the number of lines it took, which is what flush() waits for.
 * repeating() records recent identical lines in repeats_, and summarise() turns them into count
 * lines once their interval passes and again at destruction. Lines refused for lack of room are
 * counted atomically, and the writer reports that count after the batch it writes next.
 */
#include "log.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <ctime>
#include <vector>

namespace server {

namespace {

void appendStamp(std::string& out) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  // The milliseconds within the current second: 5123 ms since the epoch gives 123.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // Broken down in UTC, and without the shared static buffer that gmtime uses.
  gmtime_r(&secs, &tm);
  char buf[64];
  // A fixed 25 characters, ending in 'Z' and a space that separates the stamp from the event word.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  out += buf;
}

std::string format(std::string_view event, std::string_view fields) {
  std::string text;
  // The 32 extra bytes cover the 25-character stamp, the space before the fields and the newline.
  text.reserve(32 + event.size() + fields.size());
  appendStamp(text);
  text += event;
  if (!fields.empty()) {
    text += ' ';
    text += fields;
  }
  text += '\n';
  return text;
}

int openAppend(const std::string& path) {
  // O_APPEND sends every write to the end of the file even if another process appends too; the
  // 0644 mode applies only when the file is created.
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// Different kinds of repeated lines remembered at once; beyond this every
// line is written.
constexpr std::size_t maxRepeatKinds = 256;

}  // namespace

// The writer starts before open(), so any line queued before then goes to descriptor 2.
Log::Log(Settings settings) : settings_(std::move(settings)) { writer_ = std::thread([this] { run(); }); }

Log::~Log() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued while the lock is held and before stop_ is set, so the writer still sees these count
    // lines on its last pass.
    summarise(Clock::now(), true);
    stop_ = true;
    // Bounds how long writeAll keeps waiting on a descriptor that takes no bytes; the writer is
    // joined right after.
    giveUp_ = Clock::now() + std::chrono::seconds(1);
  }
  wake_.notify_all();
  writer_.join();
  // Only a descriptor from open() or a reopen is closed; standard error stays open. It comes after
  // the join because the writer uses fd_.
  if (fd_ != 2) ::close(fd_);
}

bool Log::open(std::string& error) {
  if (settings_.file.empty()) return true;
  int fd = openAppend(settings_.file);
  if (fd < 0) {
    error = "cannot open the log file " + settings_.file + ": " + std::strerror(errno);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Set under the lock because the writer reads fd_ under it.
  fd_ = fd;
  return true;
}

void Log::line(std::string_view event, std::string_view fields) { enqueue(format(event, fields)); }

void Log::detail(std::string_view event, std::string_view fields) {
  if (!settings_.warningsOnly) enqueue(format(event, fields));
}

void Log::repeating(std::string_view event, std::string_view fields) {
  // Lines count as the same kind only when both the event and the fields match exactly.
  std::string key(event);
  key += ' ';
  key += fields;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = repeats_.find(key);
    if (it != repeats_.end()) {
      ++it->second.more;
      return;
    }
    // Only the first 256 kinds are remembered; any later kind never enters the map, so each of its
    // lines is written.
    if (repeats_.size() < maxRepeatKinds) repeats_.emplace(std::move(key), Repeat{Clock::now(), 0});
  }
  // Called after the lock is released, because enqueue() locks the same mutex again.
  line(event, fields);
}

void Log::summarise(Clock::time_point now, bool all) {
  for (auto it = repeats_.begin(); it != repeats_.end();) {
    // Callers hold mutex_. With all false, an entry stays until a full interval has passed since
    // its first line.
    if (!all && now - it->second.since < settings_.summaryInterval) {
      ++it;
      continue;
    }
    // A kind seen only once is erased without a line, so its next occurrence is written as a new
    // first one.
    if (it->second.more > 0) {
      // The writer checks every 250 ms or so, so this can be a little past the interval: 3 more
      // lines in 10 s write "... repeated=3 seconds=10".
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.since).count();
      std::string text;
      appendStamp(text);
      text += it->first;
      text += " repeated=" + std::to_string(it->second.more) + " seconds=" + std::to_string(seconds) + "\n";
      queue_ += text;  // a summary is never dropped: there are few of them
      ++queuedCount_;
    }
    it = repeats_.erase(it);
  }
}

void Log::enqueue(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A line is dropped whole when it would take the queue past the byte limit, so a single line
    // longer than the limit is always dropped.
    if (queue_.size() + text.size() > settings_.buffer) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    queue_ += text;
    ++queuedCount_;
  }
  // The notify comes after the lock is released, so the writer does not wake only to block on it.
  wake_.notify_one();
}

void Log::reopen() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the writer swaps descriptors, and only between batches, so a batch in progress never
    // loses its descriptor.
    reopen_ = true;
  }
  wake_.notify_one();
}

void Log::flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The target is fixed when flush() is called, so lines queued later do not lengthen the wait.
  std::uint64_t target = queuedCount_;
  written_.wait_for(lock, std::chrono::seconds(1), [&] { return writtenCount_ >= target; });
}

bool Log::writeAll(std::string_view s, int fd) {
  // Small pieces, each once the descriptor takes them, so that a reader who
  // never reads again cannot keep the writer from noticing a stop.
  while (!s.empty()) {
    pollfd p{fd, POLLOUT, 0};
    // Waits at most 100 ms at a time, so the stop and giveUp_ check below runs often even when the
    // descriptor never becomes writable.
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Keeps waiting until the destructor has set stop_ and the second it allows has passed.
      if (stop_ && Clock::now() >= giveUp_) return false;
      continue;
    }
    // Writes at most PIPE_BUF bytes per call, as the comment above describes.
    ssize_t n = ::write(fd, s.data(), std::min<std::size_t>(s.size(), PIPE_BUF));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;  // nowhere to log to: carry on serving
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Log::run() {
  for (;;) {
    // writeUntilStopped returns only when stopping. After a throw, its unique_lock has already
    // been released by the unwinding, so line() can take the mutex and the loop starts the writer
    // again.
    try {
      writeUntilStopped();
      return;
    } catch (const std::exception& e) {
      // The lines in hand are lost; the writer goes on with the next ones.
      line("internal-error", "thread=log error=" + quoted(e.what()));
    }
  }
}

void Log::writeUntilStopped() {
  // A member rather than a local, so the reported count survives a restart after an exception.
  std::uint64_t& reportedDropped = reportedDropped_;
  std::unique_lock<std::mutex> lock(mutex_);
  // Each wake (a line, a stop, a reopen, or 250 ms at most) also gives summarise() a chance to
  // close expired intervals.
  for (;;) {
    // Awake now and then for the summaries of repeated lines.
    wake_.wait_for(lock, std::chrono::milliseconds(250), [&] { return !queue_.empty() || stop_ || reopen_; });
    summarise(Clock::now(), false);
    if (reopen_) {
      reopen_ = false;
      if (!settings_.file.empty()) {
        int fd = openAppend(settings_.file);
        if (fd >= 0) {
          // The old descriptor is closed only once the new one is open; if opening fails, writing
          // goes on to the old file.
          if (fd_ != 2) ::close(fd_);
          fd_ = fd;
          queue_ += format("log-reopened", "file=" + quoted(settings_.file));
        } else {
          queue_ += format("log-reopen-failed", "file=" + quoted(settings_.file) + " error=" +
                                                    quoted(std::strerror(errno)));
        }
        ++queuedCount_;
      }
    }
    std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    // The writer returns here only when stopping and nothing is left to write, not even a drop
    // count.
    if (queue_.empty() && dropped == reportedDropped) {
      if (stop_) return;
      continue;
    }
    std::string out;
    // Taking the whole batch leaves queue_ empty, so callers can keep queuing while the batch is
    // written.
    out.swap(queue_);
    // Recorded before the lock is released, so lines queued during the write stay above this
    // count. The log-dropped line appended below is not part of the count.
    std::uint64_t upTo = queuedCount_;
    if (dropped != reportedDropped) {
      // Said after the lines that were queued before them.
      out += format("log-dropped", "lines=" + std::to_string(dropped - reportedDropped));
      reportedDropped = dropped;
    }
    // Copied under the lock. Only this thread replaces fd_, so the copy stays open for the whole
    // write.
    int fd = fd_;
    lock.unlock();
    if (settings_.testFaults && out.find("fault-log") != std::string::npos) {
      lock.lock();
      writtenCount_ = upTo;  // nobody waits for them in vain
      written_.notify_all();
      throw std::bad_alloc();
    }
    bool ok = writeAll(out, fd);
    lock.lock();
    writtenCount_ = upTo;
    written_.notify_all();
    // Even a failed batch counts as written so that flush() returns. Writing goes on with the next
    // batch unless the server is stopping.
    if (!ok && stop_) return;
  }
}

std::string Log::quoted(std::string_view text) {
  // For example, say "hi" followed by a newline becomes "say \"hi\"\x0a". Every byte of 0x7F or
  // above is escaped one at a time, so UTF-8 text shows as \xNN sequences.
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      out += "\\x";
      // High nibble, then low nibble.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
  return out;
}

}  // namespace server
