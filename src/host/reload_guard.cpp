/*
 * Keeps recent ends in a sliding window; with limit 3, the fourth within it refuses for good.
 */
#include "host/reload_guard.hpp"

namespace host {

bool ReloadGuard::ended(Clock::time_point now) {
  if (refused_) return false;
  while (!ends_.empty() && now - ends_.front() >= window_) ends_.pop_front();
  ends_.push_back(now);
  refused_ = ends_.size() > limit_;
  return !refused_;
}

}  // namespace host
