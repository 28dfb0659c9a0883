// English calendar names from our own tables, so labels read the same whatever the
// user's locale (the C library's %a, %b and %B follow LC_TIME).
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace util {

// "Jan" … "Dec" for months 1–12; "???" for anything else.
std::string_view month_abbrev(unsigned month);
// "January" … "December" for months 1–12; "???" for anything else.
std::string_view month_name(unsigned month);
// "Mon" … "Sun" for ISO weekdays 1 (Monday) – 7 (Sunday); "???" for anything else.
std::string_view weekday_abbrev(unsigned iso_weekday);

}  // namespace util
