#include "util/calendar_names.h"

#include <array>

namespace util {
namespace {

constexpr std::string_view kUnknown = "???";

constexpr std::array<std::string_view, 12> kMonthAbbrev = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

constexpr std::array<std::string_view, 12> kMonthName = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

constexpr std::array<std::string_view, 7> kWeekdayAbbrev = {
    "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun",
};

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& table, unsigned one_based) {
  return one_based >= 1 && one_based <= N ? table[one_based - 1] : kUnknown;
}

}  // namespace

std::string_view month_abbrev(unsigned month) {
  return pick(kMonthAbbrev, month);
}

std::string_view month_name(unsigned month) {
  return pick(kMonthName, month);
}

std::string_view weekday_abbrev(unsigned iso_weekday) {
  return pick(kWeekdayAbbrev, iso_weekday);
}

}  // namespace util
