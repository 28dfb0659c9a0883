#include "brimcast/api/sync_batch_request.h"

namespace api {

JsonResult<std::string> write_sync_batch_request(const SyncBatchRequest& request) {
  std::string out = "{\"features\":[";
  std::string error;
  bool first = true;
  for (const FeatureRow& row : request.features) {
    if (!first) {
      out += ',';
    }
    first = false;
    if (!detail::append_feature_row(out, row, &error)) {
      return JsonError{JsonError::Category::kWrite, error};
    }
  }
  out += "]}";
  return out;
}

}  // namespace api
