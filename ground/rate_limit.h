// At most `count` events within a sliding `window` of time: what bounds the recoveries from a
// failing engine process, so that a crash loop ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace hlasivo {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimit(std::size_t count, Clock::duration window) : count_(count), window_(window) {}

  // Whether one more event may happen at `now`; it is counted when it may.
  bool allow(Clock::time_point now = Clock::now()) {
    while (!times_.empty() && now - times_.front() > window_) times_.pop_front();
    if (times_.size() >= count_) return false;
    times_.push_back(now);
    return true;
  }

 private:
  std::size_t count_;
  Clock::duration window_;
  std::deque<Clock::time_point> times_;
};

}  // namespace hlasivo
