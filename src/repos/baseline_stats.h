// BaselineStats: one stored baseline (a row of `baseline` or `baseline_global`) as
// read back: the robust centre and spread of a feature.
//
// A plain value; no thread-safety of its own.
#pragma once

#include <cstdint>

namespace repos::baseline {

struct BaselineStats {
  int32_t n_samples = 0;      // values the statistics came from (5 or more)
  double median = 0.0;        // in the feature's unit
  double mad = 0.0;           // median absolute deviation from the median
  double sigma_robust = 0.0;  // max(1.4826 * mad, 0.01)
};

}  // namespace repos::baseline
