#include "util/clock.h"

#include <ctime>

namespace util {

int64_t SystemClock::now_utc() const {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::chrono::nanoseconds SystemClock::monotonic() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

int32_t SystemClock::local_offset_minutes(int64_t utc_seconds) const {
  return static_cast<int32_t>(local_offset_seconds(utc_seconds) / 60);
}

int64_t SystemClock::local_offset_seconds(int64_t utc_seconds) const {
  // localtime_r alone keeps the zone it loaded first; tzset() picks up a change of
  // TZ or of the system zone (a laptop that travelled) while the process runs.
  tzset();
  std::time_t t = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    return 0;
  }
  return static_cast<int64_t>(local.tm_gmtoff);
}

const Clock& system_clock() {
  // Never destroyed: the listener thread lives until the process ends and reads
  // the clock for every event, also while static objects are torn down at exit.
  static const SystemClock* const clock = new SystemClock;
  return *clock;
}

}  // namespace util
