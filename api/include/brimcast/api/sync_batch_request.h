// SyncBatchRequest: the body of one batch upload, `{"features":[...]}` with the rows
// in the order given. Only ever written.
//
// Plain value type and a free function; safe to call from any thread.
#pragma once

#include <string>
#include <vector>

#include "brimcast/api/feature_row.h"
#include "brimcast/api/json_error.h"

namespace api {

struct SyncBatchRequest {
  std::vector<FeatureRow> features;
};

JsonResult<std::string> write_sync_batch_request(const SyncBatchRequest& request);

}  // namespace api
