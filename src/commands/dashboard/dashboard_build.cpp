#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/presentation.h"
#include "device/identity.h"
#include "pipeline/saturating.h"
#include "repos/baseline.h"
#include "repos/settings.h"
#include "repos/sync.h"

namespace commands::dashboard {

namespace {

constexpr const char* kWeekdays[7] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

struct Newest {
  double fuel_smoothed;
  double confidence;
};

db::DbResult<std::optional<Newest>> newest_composite(db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT fuel_smoothed, confidence FROM composite\n"
      "         ORDER BY minute_start_utc DESC LIMIT 1");
  if (!stmt) {
    return util::unexpected(stmt.error());
  }
  auto row = stmt->next();
  if (!row) {
    return util::unexpected(row.error());
  }
  if (!row->has_value()) {
    return std::optional<Newest>{};
  }
  auto fuel = (*row)->get_double(0);
  if (!fuel) {
    return util::unexpected(fuel.error());
  }
  auto conf = (*row)->get_double(1);
  if (!conf) {
    return util::unexpected(conf.error());
  }
  return std::optional<Newest>(Newest{*fuel, *conf});
}

int32_t local_hour_now(const util::Clock& clock, int64_t now) {
  const int64_t offset_minutes = clock.local_offset_minutes(now);
  const int64_t local = now + offset_minutes * 60;
  const int64_t sod = ((local % 86'400) + 86'400) % 86'400;
  return static_cast<int32_t>(sod / 3600);
}

}  // namespace

util::Result<DashboardState, std::string> build_dashboard_state(db::AppDb& db,
                                                                std::string_view device_id) {
  // The install time locks the store by itself, so it comes before the one lock
  // that all further reads share.
  auto installed = ensure_installed_at_utc(db);
  if (!installed) {
    return util::unexpected(installed.error());
  }
  const int64_t now = db.clock().now_utc();
  const int32_t hour = local_hour_now(db.clock(), now);
  const auto fail = [](const db::DbError& e) { return util::unexpected(e.to_string()); };

  DashboardState s;
  RecentAverages averages;
  {
    db::LockedConnection locked = db.lock();
    db::Connection& conn = locked.conn();

    auto newest = newest_composite(conn);
    if (!newest) {
      return fail(newest.error());
    }
    auto recent = recent_averages(conn);
    if (!recent) {
      return fail(recent.error());
    }
    averages = *recent;
    auto curve = repos::baseline::load_curve(conn);
    if (!curve) {
      return fail(curve.error());
    }
    if (!curve->empty()) {
      for (int i = 0; i < 7; ++i) {
        const int32_t h = (i + 9) % 24;
        double fuel = 50.0;
        for (const auto& [curve_hour, median] : *curve) {
          if (curve_hour == h) {
            fuel = median;
          }
        }
        s.model_line.push_back(
            ChartModelPointDto{kWeekdays[i], static_cast<double>(fuel_level(fuel))});
      }
    }
    auto sync = repos::sync::get_sync_state(conn);
    if (!sync) {
      return fail(sync.error());
    }
    auto founder = repos::settings::get_setting_conn(conn, "founder.email");
    if (!founder) {
      return fail(founder.error());
    }
    std::optional<double> current_fuel;
    if (*newest) {
      current_fuel = (*newest)->fuel_smoothed;
      s.fuel_value = fuel_level((*newest)->fuel_smoothed);
      s.confidence = (*newest)->confidence;
    } else {
      s.fuel_value = 4;
      s.confidence = 0.0;
    }
    auto comparison = compare_fuel_to_usual_time_of_day(conn, current_fuel, hour);
    if (!comparison) {
      return fail(comparison.error());
    }
    // The stored install time may be anything: the age saturates and the day
    // count is clamped to what the record can hold.
    const int64_t age = pipeline::saturating_sub(now, *installed);
    s.journey_day = static_cast<int32_t>(
        std::min<int64_t>((age < 0 ? 0 : age) / 86'400, std::numeric_limits<int32_t>::max()));
    const bool deltas = s.confidence > 0 && s.journey_day >= kUnlockJourneyDay;
    auto vitals = vitals_from_features(conn, averages, hour, s.journey_day, deltas);
    if (!vitals) {
      return fail(vitals.error());
    }
    s.fuel_comparison = std::move(comparison->first);
    s.fuel_comparison_copy = std::move(comparison->second);
    s.vitals = std::move(*vitals);
    s.sync_status = sync->status;
    s.last_sync_success_at_utc = sync->last_success_at_utc;
    s.founder_email = std::move(*founder);
  }
  s.gauge_locked = s.confidence < 1.0 || s.journey_day < kUnlockJourneyDay;
  s.gauge_state = s.gauge_locked ? "locked" : "active";
  s.chart_empty = s.journey_day < kCollectingDays && averages.count == 0;
  s.device_id = std::string(device_id);
  s.installed_at_utc = *installed;
  return s;
}

util::Result<DashboardState, std::string> get_dashboard_state(
    db::AppDb& db, const std::filesystem::path& config_dir) {
  auto id = device::load_or_create_device_id(config_dir);
  if (!id) {
    return util::unexpected(id.error().to_string());
  }
  return build_dashboard_state(db, *id);
}

util::Result<void, std::string> emit_dashboard_updated(Emitter& emitter, db::AppDb& db,
                                                       std::string_view device_id) {
  auto state = build_dashboard_state(db, device_id);
  if (!state) {
    return util::unexpected(state.error());
  }
  return emitter.emit(kDashboardUpdatedEvent, to_json(*state));
}

}  // namespace commands::dashboard
