// The scoring hot paths over 30 days of stored minutes (43,200 rows), each beside
// a plain full scan of the same `features` table as the floor:
//   - recompute_baseline: the whole 30-day recomputation (target: within 10x a scan);
//   - process_active_minute: scoring one stored minute.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "db/app_db.h"
#include "pipeline/baseline.h"
#include "pipeline/composite.h"

namespace {

constexpr int64_t kNow = 1'700'006'400;  // a multiple of 60
constexpr int kMinutes = 43'200;

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
  }
}

// One store filled once per process: 30 days of active minutes with all six
// features and a composite row each. The folder is removed at exit.
struct Store {
  std::filesystem::path dir;
  std::shared_ptr<db::AppDb> db;

  Store() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimcast-bench-XXXXXX").string();
    must(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    dir = tmpl;
    auto opened = db::AppDb::open(dir);
    must(opened.has_value(), "open");
    db = *opened;
    auto locked = db->lock();
    db::Connection& conn = locked.conn();
    must(conn.execute_batch("BEGIN").has_value(), "begin");
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int k = 0; k < kMinutes; ++k) {
      // Oldest first, as the capture tick stores them.
      const int64_t minute = kNow - static_cast<int64_t>(kMinutes - 1 - k) * 60;
      const std::string id = "m" + std::to_string(k);
      auto f = conn.prepare(
          "INSERT INTO features (id, minute_start_utc, hour_of_day, day_of_week, "
          "utc_offset_minutes, active, backspace_rate, median_iki, cv_iki, log_jerk, "
          "dc_per_click, idle_ratio) VALUES (?1, ?2, ?3, 0, 0, 1, ?4, ?5, ?6, ?7, ?8, ?9)");
      auto c = conn.prepare("INSERT INTO composite VALUES (?1, 0.1, 0.1, 1.0, ?2, ?2)");
      must(f.has_value() && c.has_value(), "prepare");
      must(f->bind(1, std::string_view(id)) && f->bind(2, minute) &&
               f->bind(3, static_cast<int64_t>((minute / 3600) % 24)) &&
               f->bind(4, 0.08 + 0.02 * noise(rng)) &&
               f->bind(5, 180'000.0 + 20'000 * noise(rng)) && f->bind(6, 0.6 + 0.1 * noise(rng)) &&
               f->bind(7, 2.0 + 0.3 * noise(rng)) && f->bind(8, 0.1 + 0.05 * noise(rng)) &&
               f->bind(9, 0.3 + 0.1 * noise(rng)) && f->run(),
           "insert feature");
      must(c->bind(1, minute) && c->bind(2, 50.0 + 10.0 * noise(rng)) && c->run(),
           "insert composite");
    }
    must(conn.execute_batch("COMMIT").has_value(), "commit");
  }
  ~Store() {
    db.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Store& store() {
  static Store s;
  return s;
}

// The floor: every row and column of `features`, read once.
void BM_FullScanFeatures(benchmark::State& state) {
  auto locked = store().db->lock();
  for (auto _ : state) {
    auto stmt = locked->prepare("SELECT * FROM features");
    must(stmt.has_value(), "prepare scan");
    double sum = 0;
    int64_t rows = 0;
    for (;;) {
      auto row = stmt->next();
      must(row.has_value(), "step");
      if (!row->has_value()) {
        break;
      }
      for (int i = 6; i < 12; ++i) {
        sum += (*row)->get_optional_double(i)->value_or(0.0);
      }
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
    must(rows == kMinutes, "row count");
  }
}
BENCHMARK(BM_FullScanFeatures)->Unit(benchmark::kMillisecond);

void BM_RecomputeBaseline(benchmark::State& state) {
  auto locked = store().db->lock();
  for (auto _ : state) {
    auto r = pipeline::baseline::recompute_baseline(locked.conn(), kNow);
    must(r.has_value(), "recompute");
  }
}
BENCHMARK(BM_RecomputeBaseline)->Unit(benchmark::kMillisecond);

void BM_ProcessActiveMinute(benchmark::State& state) {
  auto locked = store().db->lock();
  must(pipeline::baseline::recompute_baseline(locked.conn(), kNow).has_value(), "recompute");
  const std::string forget =
      "DELETE FROM composite WHERE minute_start_utc = " + std::to_string(kNow);
  for (auto _ : state) {
    state.PauseTiming();
    must(locked->execute_batch(forget).has_value(), "forget");
    state.ResumeTiming();
    auto r = pipeline::composite::process_active_minute(locked.conn(), kNow);
    must(r.has_value() && r->has_value(), "score");
  }
}
BENCHMARK(BM_ProcessActiveMinute)->Unit(benchmark::kMicrosecond);

}  // namespace
