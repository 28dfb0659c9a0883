// insert_feature_minute (features row + outbox entry in one transaction) against a
// bare single-row INSERT into `features` on the same connection, in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "db/app_db.h"
#include "repos/features.h"
#include "scratch_store.h"
#include "util/uuid.h"

namespace {

using Store = bench::ScratchStore;

Store& store() {
  static Store s;
  return s;
}

int64_t next_minute() {
  static int64_t minute = 1'700'000'000 / 60 * 60;
  minute += 60;
  return minute;
}

void BM_InsertFeatureMinute(benchmark::State& state) {
  db::AppDb& db = *store().db;
  for (auto _ : state) {
    auto id = repos::features::insert_feature_minute(db, "3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23",
                                                     next_minute(), 1, 0.05, 142000.0, 0.61, 3.25,
                                                     1.5, 0.2);
    if (!id) {
      state.SkipWithError(id.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_InsertFeatureMinute);

void BM_BareFeaturesInsert(benchmark::State& state) {
  db::AppDb& db = *store().db;
  for (auto _ : state) {
    auto locked = db.lock();
    auto stmt = locked->prepare(
        "INSERT INTO features (id, minute_start_utc, hour_of_day, day_of_week, "
        "utc_offset_minutes, active, backspace_rate, median_iki, cv_iki, log_jerk, "
        "dc_per_click, idle_ratio) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!stmt) {
      state.SkipWithError(stmt.error().to_string().c_str());
      break;
    }
    const std::string id = util::new_uuid_v4();
    (void)stmt->bind(1, std::string_view(id));
    (void)stmt->bind(2, next_minute());
    (void)stmt->bind(3, int32_t{9});
    (void)stmt->bind(4, int32_t{0});
    (void)stmt->bind(5, int32_t{60});
    (void)stmt->bind(6, int32_t{1});
    (void)stmt->bind(7, 0.05);
    (void)stmt->bind(8, 142000.0);
    (void)stmt->bind(9, 0.61);
    (void)stmt->bind(10, 3.25);
    (void)stmt->bind(11, 1.5);
    (void)stmt->bind(12, 0.2);
    if (auto r = stmt->run(); !r) {
      state.SkipWithError(r.error().to_string().c_str());
      break;
    }
  }
}
BENCHMARK(BM_BareFeaturesInsert);

}  // namespace
