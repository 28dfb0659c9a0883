// The data inspector's two heavy paths, each beside its floor in the same run:
//   - export_data's archive of 30 days of minutes (43,200 feature rows and as many
//     composite rows) beside a bare VACUUM INTO of the same database (target: at
//     most 2x), with the peak resident memory of one run of each;
//   - get_data_inspector_snapshot over a full two-minute buffer at 1 kHz (120,000
//     events) beside a bare copy of the buffer under its lock.
// The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "capture/capture_handle.h"
#include "commands/data_inspector/snapshot.h"
#include "commands/export/export.h"
#include "db/app_db.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kStart = 1'778'889'600;  // 2026-05-16 00:00 UTC
constexpr int kMinutes = 30 * 1440;
constexpr int kBufferEvents = 120'000;

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
  }
}

// Wall time fixed at the end of the stored month; the monotonic reading is set by
// the buffer's filler.
class BenchClock final : public util::Clock {
 public:
  int64_t now_utc() const override { return kStart + kMinutes * 60; }
  std::chrono::nanoseconds monotonic() const override { return std::chrono::nanoseconds(ns); }
  int32_t local_offset_minutes(int64_t) const override { return 0; }
  std::atomic<int64_t> ns{0};
};

fs::path temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "brimcast-bench-XXXXXX").string();
  must(mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
  return tmpl;
}

struct Store {
  Store() {
    auto opened = db::AppDb::open(dir, clock);
    must(opened.has_value(), "open");
    db = *opened;
    auto locked = db->lock();
    must(locked->execute_batch("PRAGMA synchronous = OFF; BEGIN").has_value(), "begin");
    for (int i = 0; i < kMinutes; ++i) {
      const int64_t minute = kStart + 60 * int64_t{i};
      const std::string id = "m" + std::to_string(i);
      const double v = (i % 97) / 97.0;
      must(db::execute(locked.conn(),
                       "INSERT INTO features VALUES (?1, ?2, ?3, 0, 0, 1, ?4, ?5, ?6, ?7, ?8, ?9)",
                       std::string_view(id), minute, int64_t{(i / 60) % 24}, 0.05 * v,
                       150'000.0 + 1000 * v, 0.4 + v, 1.5 + v, 0.1 * v, 0.3 * v)
               .has_value(),
           "feature");
      must(db::execute(locked.conn(), "INSERT INTO composite VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       minute, v - 0.5, v - 0.4, 0.9, 40 + 20 * v, 45 + 10 * v)
               .has_value(),
           "composite");
    }
    must(locked->execute_batch("COMMIT").has_value(), "commit");
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(downloads, ec);
  }
  BenchClock clock;
  fs::path dir = temp_dir();
  fs::path downloads = temp_dir();
  std::shared_ptr<db::AppDb> db;
};

Store& store() {
  static Store s;
  return s;
}

// Resident memory in kB from /proc/self/status ("VmRSS", "VmHWM").
long status_kb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Runs `fn` once with the high-water mark reset and reports the peak it reached.
template <typename Fn>
void report_peak(benchmark::State& state, Fn&& fn) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long before = status_kb("VmRSS");
  fn();
  const long peak = status_kb("VmHWM");
  state.counters["peak_rss_kB"] = static_cast<double>(peak);
  state.counters["peak_growth_kB"] = static_cast<double>(peak - before);
}

void BM_ExportData(benchmark::State& state) {
  Store& s = store();
  commands::exports::ExportOptions options;
  options.app_version = "0.1.1";
  auto once = [&] {
    auto r = commands::exports::export_database_archive(*s.db, s.downloads, options);
    must(r.has_value(), "export");
    fs::remove(s.downloads / r->filename);
  };
  for (auto _ : state) {
    once();
  }
  report_peak(state, once);
}
BENCHMARK(BM_ExportData)->Unit(benchmark::kMillisecond);

void BM_VacuumInto(benchmark::State& state) {
  Store& s = store();
  const fs::path target = s.downloads / "bare.sqlite";
  auto once = [&] {
    auto locked = s.db->lock();
    must(db::execute(locked.conn(), "VACUUM main INTO ?1", std::string_view(target.native()))
             .has_value(),
         "vacuum");
    fs::remove(target);
  };
  for (auto _ : state) {
    once();
  }
  report_peak(state, once);
}
BENCHMARK(BM_VacuumInto)->Unit(benchmark::kMillisecond);

// A full buffer: one event a millisecond for the whole retention.
struct Buffer {
  Buffer() {
    std::lock_guard lock(handle.buffer->mu);
    for (int i = 0; i < kBufferEvents; ++i) {
      capture::CaptureEvent ev;
      ev.kind = static_cast<capture::CaptureEventKind>(i % 6);
      ev.key_id = static_cast<uint32_t>(i % 120);
      ev.x = i % 1920;
      ev.y = i % 1080;
      handle.buffer->events.push(ev);
      clock.ns += 1'000'000;
    }
  }
  BenchClock& clock = store().clock;
  capture::CaptureHandle handle = capture::CaptureHandle::create(clock);
};

Buffer& buffer() {
  static Buffer b;
  return b;
}

void BM_InspectorSnapshot(benchmark::State& state) {
  Buffer& b = buffer();
  for (auto _ : state) {
    auto snap = commands::data_inspector::get_data_inspector_snapshot(*store().db, &b.handle,
                                                                      std::nullopt, std::nullopt);
    must(snap.has_value() && snap->live_events.size() == 500, "snapshot");
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_InspectorSnapshot)->Unit(benchmark::kMicrosecond);

void BM_BufferCopy(benchmark::State& state) {
  Buffer& b = buffer();
  for (auto _ : state) {
    std::lock_guard lock(b.handle.buffer->mu);
    auto events = b.handle.buffer->events.events();
    std::vector<capture::CaptureEvent> copy(events.begin(), events.end());
    must(copy.size() == kBufferEvents, "copy");
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_BufferCopy)->Unit(benchmark::kMicrosecond);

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
    if (const double floor = at("BM_VacuumInto"); floor > 0) {
      std::printf("export / VACUUM INTO:   %.2f (target <= 2)\n", at("BM_ExportData") / floor);
    }
    if (const double floor = at("BM_BufferCopy"); floor > 0) {
      std::printf("snapshot / buffer copy: %.2f\n", at("BM_InspectorSnapshot") / floor);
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
