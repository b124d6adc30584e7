// One line per event on standard error: a UTC time stamp with milliseconds,
// the event word, then key=value fields. Text that came from a client is
// quoted with anything unprintable escaped, so no client can forge a line.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

class Log {
 public:
  // `schedule` runs a function soon on the event loop; lines written in one
  // turn of the loop then go out in one write. Without it every line is
  // written at once.
  explicit Log(std::function<void(std::function<void()>)> schedule = {});
  ~Log();

  void line(std::string_view event, std::string_view fields = {});
  void flush();

  // A client's text as a log value: "..." with \" \\ and \xNN escapes.
  static std::string quoted(std::string_view text);

 private:
  std::function<void(std::function<void()>)> schedule_;
  std::mutex mutex_;
  std::string pending_;
  bool flushScheduled_ = false;
};

}  // namespace server
