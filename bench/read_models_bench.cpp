// The dashboard's read models over 31 days of scored minutes (44,640 rows, all of
// May 2026), in one run, each beside the floor of reading the same window with
// query_scored_buckets:
//   - get_cognitive_load_history for the month (target: within 2x the floor);
//   - get_dashboard_timeline for the month (target: within 1.5x the floor);
//   - get_dashboard_state on the same store (target: under 5 ms).
// The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "commands/dashboard/dashboard_state.h"
#include "commands/dashboard/load_history.h"
#include "commands/dashboard/scored_buckets.h"
#include "commands/dashboard/timeline.h"
#include "db/app_db.h"

namespace {

constexpr int64_t kMay1 = 1'777'593'600;  // 2026-05-01 00:00 UTC
constexpr int kMinutes = 31 * 1440;
constexpr int64_t kNow = kMay1 + 31 * 86'400 + 12 * 3600;  // 2026-06-01 12:00 UTC
const std::optional<std::string> kSelected = "2026-05-15";

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
  }
}

class FixedClock final : public util::Clock {
 public:
  int64_t now_utc() const override { return kNow; }
  std::chrono::nanoseconds monotonic() const override { return {}; }
  int32_t local_offset_minutes(int64_t) const override { return 0; }
};

// One store filled once per process: every minute of May active and scored, with
// typing baselines for every hour.
struct Store {
  Store() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimcast-bench-XXXXXX").string();
    must(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    dir = tmpl;
    auto opened = db::AppDb::open(dir, clock);
    must(opened.has_value(), "open");
    db = *opened;
    auto locked = db->lock();
    must(locked->execute_batch("PRAGMA synchronous = OFF; BEGIN").has_value(), "begin");
    for (int i = 0; i < kMinutes; ++i) {
      const int64_t minute = kMay1 + 60 * int64_t{i};
      const std::string id = "m" + std::to_string(i);
      must(db::execute(locked.conn(),
                       "INSERT INTO features (id, minute_start_utc, hour_of_day, day_of_week, "
                       "utc_offset_minutes, active, backspace_rate, median_iki, cv_iki, log_jerk, "
                       "dc_per_click, idle_ratio) "
                       "VALUES (?1, ?2, ?3, 0, 0, 1, ?4, ?5, ?6, 1.0, 0.2, 0.1)",
                       std::string_view(id), minute, int32_t{(i / 60) % 24}, 0.02 + (i % 7) * 0.003,
                       140'000.0 + (i % 11) * 5'000, 0.4 + (i % 5) * 0.05)
               .has_value(),
           "insert features");
      must(db::execute(locked.conn(), "INSERT INTO composite VALUES (?1, 0, 0, ?2, ?3, ?3)", minute,
                       0.8, 20.0 + (i % 70))
               .has_value(),
           "insert composite");
    }
    for (int hour = 0; hour < 24; ++hour) {
      for (const char* f : {"backspace_rate", "median_iki", "cv_iki"}) {
        const double median = std::string(f) == "median_iki" ? 160'000.0 : 0.3;
        must(db::execute(locked.conn(), "INSERT INTO baseline VALUES (?1, ?2, 60, ?3, 0.1, 0.2, 1)",
                         std::string_view(f), int32_t{hour}, median)
                 .has_value(),
             "insert baseline");
      }
    }
    must(locked->execute_batch("COMMIT").has_value(), "commit");
  }
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  FixedClock clock;
  std::filesystem::path dir;
  std::shared_ptr<db::AppDb> db;
};

Store& store() {
  static Store s;
  return s;
}

// The floor: the month's scored minutes read once, under the lock, as the read
// models read them.
void BM_QueryScoredBucketsMonth(benchmark::State& state) {
  db::AppDb& db = *store().db;
  for (auto _ : state) {
    auto locked = db.lock();
    auto rows =
        commands::dashboard::query_scored_buckets(locked.conn(), kMay1, kMay1 + 31 * 86'400 - 1);
    must(rows.has_value() && rows->size() == kMinutes, "floor query");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_QueryScoredBucketsMonth)->Unit(benchmark::kMillisecond);

void BM_CognitiveLoadHistoryMonth(benchmark::State& state) {
  db::AppDb& db = *store().db;
  for (auto _ : state) {
    auto h = commands::dashboard::get_cognitive_load_history(db, "month", kSelected);
    must(h.has_value() && h->points.size() == 31, "history");
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_CognitiveLoadHistoryMonth)->Unit(benchmark::kMillisecond);

void BM_DashboardTimelineMonth(benchmark::State& state) {
  db::AppDb& db = *store().db;
  for (auto _ : state) {
    auto t = commands::dashboard::get_dashboard_timeline(db, "month", kSelected);
    must(t.has_value() && t->points.size() == 240, "timeline");
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_DashboardTimelineMonth)->Unit(benchmark::kMillisecond);

void BM_DashboardState(benchmark::State& state) {
  db::AppDb& db = *store().db;
  for (auto _ : state) {
    auto s = commands::dashboard::build_dashboard_state(db, "3f2b9c1e-0d4a-4b7e-9a51-2c8d6e0f1a23");
    must(s.has_value(), "dashboard state");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DashboardState)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration (ns) to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        ns_[run.run_name.function_name] =
            run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    const auto at = [&](const char* name) {
      auto it = ns_.find(name);
      return it == ns_.end() ? 0.0 : it->second;
    };
    const double floor = at("BM_QueryScoredBucketsMonth");
    if (floor > 0) {
      std::printf("history / floor:  %.2f (target <= 2)\n",
                  at("BM_CognitiveLoadHistoryMonth") / floor);
      std::printf("timeline / floor: %.2f (target <= 1.5)\n",
                  at("BM_DashboardTimelineMonth") / floor);
    }
    if (const double state = at("BM_DashboardState"); state > 0) {
      std::printf("dashboard state:  %.3f ms (target < 5)\n", state / 1e6);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
