#include "commands/seed.h"

#include <cmath>
#include <optional>

#include "device/identity.h"
#include "repos/features.h"

namespace commands::seed {

util::Result<uint32_t, std::string> seed_feature_minutes(shell::App& app, db::AppDb& db,
                                                         uint32_t count) {
  auto dir = app.app_config_dir();
  if (!dir)
    return util::unexpected(dir.error());
  auto device_id = device::load_or_create_device_id(*dir);
  if (!device_id)
    return util::unexpected(device_id.error().to_string());

  const int64_t t0 = db.clock().now_utc();
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t minute_start = t0 - 60 * static_cast<int64_t>(i);
    const bool active = i % 5 != 0;
    std::optional<double> backspace_rate, median_iki, cv_iki, log_jerk, dc_per_click, idle_ratio;
    if (active) {
      const double x = static_cast<double>(i);
      backspace_rate = std::fmod(x, 7.0) * 0.003 + 0.02;
      median_iki = std::fmod(x, 5.0) * 10000.0 + 160000.0;
      cv_iki = std::fmod(x, 5.0) * 0.05 + 0.4;
      log_jerk = std::fmod(x, 3.0) * 0.1 + 1.1;
      dc_per_click = std::fmod(x, 4.0) * 0.02 + 0.15;
      idle_ratio = std::fmod(x, 6.0) * 0.02 + 0.1;
    }
    auto stored = repos::features::insert_feature_minute(
        db, *device_id, minute_start, active ? 1 : 0, backspace_rate, median_iki, cv_iki, log_jerk,
        dc_per_click, idle_ratio);
    if (!stored)
      return util::unexpected(stored.error().to_string());
  }
  return count;
}

}  // namespace commands::seed
