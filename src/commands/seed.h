// commands::seed: the development command that fills the store with synthetic
// minutes (every fifth one inactive), queued for upload like captured ones.
//
// Main thread (it is a synchronous command); the store locks itself per row.
#pragma once

#include <cstdint>
#include <string>

#include "db/app_db.h"
#include "shell/app.h"
#include "util/result.h"

namespace commands::seed {

// Stores `count` minutes at t0, t0 − 60, … (t0 = now in whole UTC seconds) under the
// device id from the configuration folder. Stops at the first failure; rows stored
// before it stay. Answers the count.
util::Result<uint32_t, std::string> seed_feature_minutes(shell::App& app, db::AppDb& db,
                                                         uint32_t count);

}  // namespace commands::seed
