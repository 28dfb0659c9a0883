// FakeClock: a Clock whose readings the test sets. Safe to read from several
// threads while one thread advances it (all fields are atomics). Its offset is one
// fixed value for every instant, or, once follow_zone_rules() was called, the one
// the process's zone (TZ) gives each instant.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "util/clock.h"

namespace testsupport {

class FakeClock final : public util::Clock {
 public:
  explicit FakeClock(int64_t utc = 1'700'000'000, int32_t offset_minutes = 0)
      : utc_(utc), offset_(offset_minutes) {}

  int64_t now_utc() const override { return utc_.load(); }
  std::chrono::nanoseconds monotonic() const override {
    return std::chrono::nanoseconds(mono_ns_.load());
  }
  int32_t local_offset_minutes(int64_t utc_seconds) const override {
    return zone_rules_ ? util::system_clock().local_offset_minutes(utc_seconds) : offset_.load();
  }

  void set_utc(int64_t utc) { utc_ = utc; }
  void set_offset_minutes(int32_t m) { offset_ = m; }
  void follow_zone_rules() { zone_rules_ = true; }
  // Moves both the wall clock and the monotonic clock forward.
  void advance(std::chrono::nanoseconds d) {
    mono_ns_ += d.count();
    utc_ += std::chrono::duration_cast<std::chrono::seconds>(d).count();
  }
  void advance_monotonic(std::chrono::nanoseconds d) { mono_ns_ += d.count(); }

 private:
  std::atomic<int64_t> utc_;
  std::atomic<int32_t> offset_;
  std::atomic<int64_t> mono_ns_{0};
  std::atomic<bool> zone_rules_{false};
};

}  // namespace testsupport
