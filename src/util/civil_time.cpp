#include "util/civil_time.h"

namespace util {

namespace {

constexpr int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

constexpr int64_t kMinSeconds = days_from_civil(-262'144, 1, 1) * kSecondsPerDay;
constexpr int64_t kMaxSeconds = (days_from_civil(262'143, 12, 31) + 1) * kSecondsPerDay - 1;

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

bool is_representable(int64_t seconds) {
  return seconds >= kMinSeconds && seconds <= kMaxSeconds;
}

std::optional<CivilTime> civil_from_seconds(int64_t seconds) {
  if (!is_representable(seconds)) {
    return std::nullopt;
  }
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  const int64_t rem = seconds - days * kSecondsPerDay;

  const int64_t z = days + 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;

  CivilTime t;
  t.year = yoe + era * 400 + (m <= 2 ? 1 : 0);
  t.month = static_cast<int32_t>(m);
  t.day = static_cast<int32_t>(d);
  t.hour = static_cast<int32_t>(rem / 3600);
  t.minute = static_cast<int32_t>(rem % 3600 / 60);
  t.second = static_cast<int32_t>(rem % 60);
  // 1970-01-01 was a Thursday (3 with Monday = 0).
  t.weekday = static_cast<int32_t>(((days % 7) + 7 + 3) % 7);
  return t;
}

}  // namespace util
