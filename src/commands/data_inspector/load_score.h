// The load score of a fuel value: (7 - fuel level) * 0.5, so 0.0 (low load, much
// fuel) to 3.0 (high load) in steps of 0.5.
//
// Pure; safe from any thread.
#pragma once

namespace commands::data_inspector {

double cognitive_load_score_from_fuel(double fuel);

}  // namespace commands::data_inspector
