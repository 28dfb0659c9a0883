// Clock: the one source of time for code that must be deterministic under test.
// UTC wall-clock seconds, a monotonic reading, and the local UTC offset that was in
// force at a given instant (through localtime_r / tm_gmtoff, so tests set TZ).
//
// SystemClock is stateless: any thread may call it. Test clocks document their own
// contract (tests/support/fake_clock.h).
#pragma once

#include <chrono>
#include <cstdint>

namespace util {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the Unix epoch, UTC.
  virtual int64_t now_utc() const = 0;
  // A monotonic instant; only differences between two readings mean anything.
  virtual std::chrono::nanoseconds monotonic() const = 0;
  // The local offset from UTC in minutes at the given UTC instant (east positive).
  virtual int32_t local_offset_minutes(int64_t utc_seconds) const = 0;
  // The same offset in seconds, for wall-clock text that shows seconds (historic
  // zones had offsets such as -00:44:30). Clocks without sub-minute offsets need not
  // override it.
  virtual int64_t local_offset_seconds(int64_t utc_seconds) const {
    return int64_t{local_offset_minutes(utc_seconds)} * 60;
  }
};

class SystemClock final : public Clock {
 public:
  int64_t now_utc() const override;
  std::chrono::nanoseconds monotonic() const override;
  int32_t local_offset_minutes(int64_t utc_seconds) const override;
  int64_t local_offset_seconds(int64_t utc_seconds) const override;
};

// The process's system clock, for call sites that are not under test.
const Clock& system_clock();

}  // namespace util
