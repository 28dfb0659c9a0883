// Version-4 UUIDs in their lower-case hyphenated text form (36 characters), from
// libuuid's random generator.
//
// Safe to call from any thread.
#pragma once

#include <string>

namespace util {

std::string new_uuid_v4();

}  // namespace util
