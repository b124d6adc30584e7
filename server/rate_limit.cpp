#include "rate_limit.h"

#include <algorithm>

namespace server {

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
  if (limit_ == 0) return false;
  auto expired = [&](Clock::time_point t) { return now - t >= window_; };
  // Forget addresses that have been quiet for a whole window, now and then,
  // so the table stays as small as the set of recent senders.
  if (recent_.size() > 1024) {
    for (auto it = recent_.begin(); it != recent_.end();)
      it = expired(it->second.back()) ? recent_.erase(it) : std::next(it);
  }
  std::vector<Clock::time_point>& times = recent_[key];
  times.erase(std::remove_if(times.begin(), times.end(), expired), times.end());
  if (times.size() >= limit_) return false;
  times.push_back(now);
  return true;
}

void RateLimiter::forgive(const std::string& key) {
  auto it = recent_.find(key);
  if (it == recent_.end() || it->second.empty()) return;
  it->second.pop_back();
  if (it->second.empty()) recent_.erase(it);
}

}  // namespace server
