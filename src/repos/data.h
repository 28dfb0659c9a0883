// Clearing of all behavioural data (features, scores, baselines, the outbox) when the
// user withdraws. Settings, schema versions and the device identity stay.
//
// Takes the AppDb lock itself for the whole clearing, VACUUM included.
#pragma once

#include "db/app_db.h"

namespace repos::data {

// Empties the seven behavioural tables and resets the sync state to "never" in one
// transaction, then rebuilds the file with VACUUM. A VACUUM failure is returned
// although the data is already gone.
db::DbResult<void> clear_behavioral_data(db::AppDb& db);

}  // namespace repos::data
