#include "capture/tick_period.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace capture {

namespace {

#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
// One minute on at each reading of the UTC time; the rest is the system's.
class MinutePerReadingClock final : public util::Clock {
 public:
  explicit MinutePerReadingClock(int64_t start) : next_(start) {}
  int64_t now_utc() const override { return next_.fetch_add(60); }
  std::chrono::nanoseconds monotonic() const override { return system().monotonic(); }
  int32_t local_offset_minutes(int64_t utc_seconds) const override {
    return system().local_offset_minutes(utc_seconds);
  }
  int64_t local_offset_seconds(int64_t utc_seconds) const override {
    return system().local_offset_seconds(utc_seconds);
  }

 private:
  static const util::Clock& system() { return util::system_clock(); }
  mutable std::atomic<int64_t> next_;
};
#endif

}  // namespace

std::chrono::steady_clock::duration tick_period() {
#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
  if (const char* ms = std::getenv("BRIMCAST_TEST_TICK_MS"); ms && *ms) {
    char* end = nullptr;
    const long long value = std::strtoll(ms, &end, 10);
    if (end && *end == '\0' && value >= 50 && value <= 60'000) {
      return std::chrono::milliseconds(value);
    }
  }
#endif
  return kTickPeriod;
}

std::shared_ptr<const util::Clock> test_tick_clock() {
#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
  if (const char* on = std::getenv("BRIMCAST_TEST_TICK_IS_MINUTE"); on && std::string(on) == "1") {
    const int64_t now = util::system_clock().now_utc();
    return std::make_shared<MinutePerReadingClock>(now - now % 60);
  }
#endif
  return nullptr;
}

}  // namespace capture
