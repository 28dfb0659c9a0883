#include "commands/data_inspector/load_score.h"

#include <algorithm>

#include "commands/dashboard/presentation.h"

namespace commands::data_inspector {

double cognitive_load_score_from_fuel(double fuel) {
  const int level = commands::dashboard::fuel_level(fuel);
  return std::clamp(static_cast<double>(7 - level) * 0.5, 0.0, 3.0);
}

}  // namespace commands::data_inspector
