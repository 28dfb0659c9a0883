// Calendar fields of an instant, computed with our own arithmetic (no C library
// calendar, no locale), over the range of years -262144 … 262143. Instants outside
// that range have no calendar fields.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace util {

struct CivilTime {
  int64_t year = 1970;
  int32_t month = 1;  // 1–12
  int32_t day = 1;    // 1–31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t weekday = 3;  // 0 = Monday … 6 = Sunday
};

// The calendar fields of `seconds` since the epoch, read as a UTC wall time (add an
// offset first for local wall time). Nothing when the instant is out of range.
std::optional<CivilTime> civil_from_seconds(int64_t seconds);

// Whether `seconds` lies in the range civil_from_seconds accepts.
bool is_representable(int64_t seconds);

}  // namespace util
