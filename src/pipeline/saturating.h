// Saturating 64-bit subtraction for differences of stored instants, which come
// from the database and may be anything.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <limits>

namespace pipeline {

constexpr int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

}  // namespace pipeline
