// Texts for the depth limit of the JSON readers: arrays inside one another, and
// documents that carry them inside an otherwise valid record.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// `levels` arrays inside one another: "[[[]]]" for 3, "" for 0.
inline std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// What a hostile sender writes to reach the limit cheaply: 1 MiB of "[".
inline std::string mebibyte_of_brackets() {
  return std::string(std::size_t{1} << 20, '[');
}

}  // namespace testsupport
