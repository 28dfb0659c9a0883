// Feeds arbitrary bytes to the wire-record reader. A row it accepts must write
// back to text that reads as the same row: the outbox stores what the reader
// later uploads, so the two may never disagree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "brimcast/api/feature_row.h"
#include "brimcast/api/sync_batch_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto row = api::read_feature_row(text);
  if (!row) {
    return 0;
  }
  auto written = api::write_feature_row(row.value());
  if (!written) {
    // Only text that is not UTF-8 may fail to write, and the reader never
    // accepts such text.
    std::abort();
  }
  auto again = api::read_feature_row(written.value());
  if (!again || !(again.value() == row.value())) {
    std::abort();
  }
  auto batch = api::write_sync_batch_request(api::SyncBatchRequest{{row.value(), row.value()}});
  if (!batch) {
    std::abort();
  }
  return 0;
}
