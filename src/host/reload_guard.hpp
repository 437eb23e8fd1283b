// When the page's web process ends, the window loads the page again, unless
// the page keeps taking its process down with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace host {

class ReloadGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // More than `limit` ends within `window` is a crash loop.
  explicit ReloadGuard(std::size_t limit = 3, Clock::duration window = std::chrono::minutes(1))
      : limit_(limit), window_(window) {}

  // Counts an end of the web process at `now`; true when the page may be
  // loaded again. Once refused it stays refused: nothing loads to end again.
  bool ended(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> ends_;
  bool refused_ = false;
};

}  // namespace host
