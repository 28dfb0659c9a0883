#include "util/time.h"

#include <cstdio>
#include <cstdlib>

#include "util/calendar_names.h"
#include "util/civil_time.h"

namespace util {

namespace {

constexpr const char* kOutOfRange = "\u2014";

std::string format_year(int64_t year) {
  char buf[32];
  if (year >= 0 && year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  } else {
    std::snprintf(buf, sizeof buf, "%c%04lld", year < 0 ? '-' : '+',
                  static_cast<long long>(std::llabs(year)));
  }
  return buf;
}

}  // namespace

std::string format_local_timestamp(int64_t epoch_seconds, const Clock& clock) {
  if (!is_representable(epoch_seconds)) {
    return kOutOfRange;
  }
  const int64_t offset = clock.local_offset_seconds(epoch_seconds);
  auto local = civil_from_seconds(epoch_seconds + offset);
  if (!local) {
    return kOutOfRange;
  }
  const int hour12 = local->hour % 12 == 0 ? 12 : local->hour % 12;
  char clock_text[32];
  std::snprintf(clock_text, sizeof clock_text, "%d:%02d:%02d %s", hour12, local->minute,
                local->second, local->hour < 12 ? "AM" : "PM");
  return std::string(month_abbrev(static_cast<unsigned>(local->month))) + " " +
         std::to_string(local->day) + ", " + format_year(local->year) + " " + clock_text;
}

}  // namespace util
