#include "capture/event_buffer.h"

#include <algorithm>
#include <iterator>

namespace capture {

EventBuffer::EventBuffer(const util::Clock& clock, std::size_t capacity)
    : clock_(&clock), origin_(clock.monotonic()) {
  events_.reserve(capacity);
}

uint64_t EventBuffer::now_us() const {
  const std::chrono::nanoseconds elapsed = clock_->monotonic() - origin_;
  if (elapsed.count() <= 0) {
    return 0;
  }
  // Whole seconds in micro-seconds plus the truncated sub-second part: the same as
  // truncating the nanoseconds to micro-seconds.
  return static_cast<uint64_t>(elapsed.count()) / 1000;
}

void EventBuffer::push(CaptureEvent ev) {
  uint64_t t = now_us();
  // A monotonic clock never goes back, but keep the ordering invariant even if one
  // did: the retention and the drain rely on it.
  if (!empty() && t < events_.back().t_us) {
    t = events_.back().t_us;
  }
  ev.t_us = t;
  events_.push_back(ev);
  const uint64_t later = now_us();
  expire_before(later < kRetentionUs ? 0 : later - kRetentionUs);
}

void EventBuffer::expire_before(uint64_t cutoff) {
  if (cutoff == 0) {
    return;
  }
  while (start_ < events_.size() && events_[start_].t_us < cutoff) {
    ++start_;
  }
  // Compact once the dead prefix is at least as large as what is alive, so each
  // event is moved at most a constant number of times on average.
  if (start_ > 0 && start_ >= events_.size() - start_ && start_ >= 1024) {
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  } else if (start_ == events_.size()) {
    events_.clear();
    start_ = 0;
  }
}

std::vector<CaptureEvent> EventBuffer::snapshot_recent(std::size_t n) const {
  if (n == 0 || empty()) {
    return {};
  }
  const auto by_time = [](const CaptureEvent& a, const CaptureEvent& b) { return a.t_us < b.t_us; };
  const auto live = events_.begin() + static_cast<std::ptrdiff_t>(start_);
  // Pushes keep the events in time order, so the newest n are the last n: copy only
  // those (the data inspector asks for 500 of up to 120,000 every second).
  if (std::is_sorted(live, events_.end(), by_time)) {
    const std::size_t take = std::min(n, size());
    return std::vector<CaptureEvent>(events_.end() - static_cast<std::ptrdiff_t>(take),
                                     events_.end());
  }
  std::vector<CaptureEvent> copy(live, events_.end());
  std::stable_sort(copy.begin(), copy.end(), by_time);
  if (copy.size() > n) {
    copy.erase(copy.begin(), copy.end() - static_cast<std::ptrdiff_t>(n));
  }
  return copy;
}

std::vector<CaptureEvent> EventBuffer::drain_window(uint64_t window_start, uint64_t window_end) {
  std::vector<CaptureEvent> out;
  if (empty() || window_end <= window_start) {
    return out;
  }
  const auto live_begin = events_.begin() + static_cast<std::ptrdiff_t>(start_);
  const auto by_time = [](const CaptureEvent& e, uint64_t t) { return e.t_us <= t; };
  // t_us is sorted, so the window is one contiguous range.
  const auto first = std::lower_bound(live_begin, events_.end(), window_start, by_time);
  const auto last = std::lower_bound(first, events_.end(), window_end, by_time);
  out.assign(first, last);
  events_.erase(first, last);
  if (start_ == events_.size()) {
    events_.clear();
    start_ = 0;
  }
  return out;
}

void EventBuffer::clear() {
  events_.clear();
  start_ = 0;
}

std::span<const CaptureEvent> EventBuffer::events() const {
  return std::span<const CaptureEvent>(events_.data() + start_, events_.size() - start_);
}

}  // namespace capture
