// Feeds arbitrary 32-byte records (in either byte order) to the listener's
// decoder, with a real keymap so key text and dead keys are exercised.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "tapline/decode.h"
#include "tapline/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One keymap for the run: building it is slow, and its dead-key state carries
  // over between records as it does between a user's key presses.
  static std::optional<tapline::Keyboard> keyboard = tapline::Keyboard::from_names("us", "intl");
  if (size < 1) {
    return 0;
  }
  const bool swapped = (data[0] & 1) != 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  auto now = std::chrono::system_clock::time_point{};
  while (!rest.empty()) {
    auto record = rest.first(std::min(rest.size(), tapline::x11_wire::kEventSize));
    auto event = tapline::decode_record(record, swapped, keyboard ? &*keyboard : nullptr, now);
    if (record.size() < tapline::x11_wire::kEventSize && event) {
      std::abort();  // a short record is never an event
    }
    rest = rest.subspan(record.size());
  }
  return 0;
}
