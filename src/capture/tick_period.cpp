#include "capture/tick_period.h"

#include <cstdlib>
#include <string>

namespace capture {

std::chrono::steady_clock::duration tick_period() {
#if defined(BRIMCAST_TEST_HOOKS) && BRIMCAST_TEST_HOOKS
  if (const char* ms = std::getenv("BRIMCAST_TEST_TICK_MS"); ms && *ms) {
    char* end = nullptr;
    const long long value = std::strtoll(ms, &end, 10);
    if (end && *end == '\0' && value >= 50 && value <= 60'000) {
      return std::chrono::milliseconds(value);
    }
  }
#endif
  return kTickPeriod;
}

}  // namespace capture
