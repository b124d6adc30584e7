#include "log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace server {

namespace {

void writeAll(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(2, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to log to: carry on serving
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void appendStamp(std::string& out) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  out += buf;
}

}  // namespace

Log::Log(std::function<void(std::function<void()>)> schedule) : schedule_(std::move(schedule)) {}

Log::~Log() { flush(); }

void Log::line(std::string_view event, std::string_view fields) {
  std::string text;
  text.reserve(32 + event.size() + fields.size());
  appendStamp(text);
  text += event;
  if (!fields.empty()) {
    text += ' ';
    text += fields;
  }
  text += '\n';
  if (!schedule_) {
    writeAll(text);
    return;
  }
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ += text;
    if (!flushScheduled_) flushScheduled_ = schedule = true;
  }
  if (schedule) schedule_([this] { flush(); });
}

void Log::flush() {
  std::string out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    out.swap(pending_);
    flushScheduled_ = false;
  }
  writeAll(out);
}

std::string Log::quoted(std::string_view text) {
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
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += '"';
  return out;
}

}  // namespace server
