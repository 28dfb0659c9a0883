#include "pipeline/baseline.h"

#include <algorithm>
#include <cstddef>

#include "pipeline/saturating.h"

namespace pipeline::baseline {
namespace {

// Signed decimal with an optional leading '+' or '-', digits only, no overflow.
template <typename Int>
std::optional<Int> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  Int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const Int digit = static_cast<Int>(c - '0');
    // Accumulate towards the sign so that the most negative value parses too.
    if (__builtin_mul_overflow(value, Int{10}, &value) ||
        (negative ? __builtin_sub_overflow(value, digit, &value)
                  : __builtin_add_overflow(value, digit, &value))) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

int32_t parse_hour_hhmm(std::string_view text) {
  const auto colon = text.find(':');
  const std::string_view head = colon == std::string_view::npos ? text : text.substr(0, colon);
  const auto hour = parse_signed<int32_t>(head);
  if (!hour) {
    return 8;
  }
  return std::clamp(*hour, 0, 23);
}

std::optional<int64_t> parse_epoch_seconds(std::string_view text) {
  return parse_signed<int64_t>(text);
}

bool recompute_due(std::optional<std::string_view> computed_at, int64_t now) {
  const int64_t last = computed_at ? parse_epoch_seconds(*computed_at).value_or(0) : 0;
  if (last > now) {
    return true;
  }
  return saturating_sub(now, last) >= kRecomputeIntervalSeconds;
}

}  // namespace pipeline::baseline
