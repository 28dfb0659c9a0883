// Feeds arbitrary bytes to the device-file reader. An id it accepts must survive
// being written and read again unchanged: the id never changes once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "device/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto id = device::read_device_file(text);
  if (!id) {
    if (id.error().message.empty()) {
      std::abort();  // every refusal says why
    }
    return 0;
  }
  auto again = device::read_device_file(device::device_file_text(*id));
  if (!again || *again != *id) {
    std::abort();
  }
  return 0;
}
