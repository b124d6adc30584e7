// At most N events per address in any window of the given length.
#pragma once

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimiter(std::size_t perWindow, Clock::duration window) : limit_(perWindow), window_(window) {}

  // Counts an event for `key` and says whether it is within the limit. An
  // event beyond the limit is not counted.
  bool allow(const std::string& key, Clock::time_point now);
  // Takes back the latest event counted for `key` (one that turned out not
  // to count, such as a login that succeeded).
  void forgive(const std::string& key);

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::unordered_map<std::string, std::vector<Clock::time_point>> recent_;
};

}  // namespace server
