// Draining a backlog of 10,000 outbox rows to a loopback server that accepts
// everything (reading, parsing, 50 uploads, bookkeeping), beside the same number
// of bare DELETEs by id in one transaction. Both report rows per second; the drain
// also reports how many times slower it is than the bare deletes.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brimcast/api/feature_row.h"
#include "db/app_db.h"
#include "repos/settings.h"
#include "scratch_store.h"
#include "sync/worker.h"

namespace {

constexpr int kRows = 10'000;

struct Store : bench::ScratchStore {
  // kRows outbox rows in one transaction; returns their ids.
  std::vector<std::string> fill() {
    std::vector<std::string> ids;
    auto locked = db->lock();
    db::Connection& conn = locked.conn();
    (void)conn.execute_batch("BEGIN");
    for (int i = 0; i < kRows; ++i) {
      api::FeatureRow row;
      row.device_id = "bench-device";
      row.id = "feature-" + std::to_string(next_);
      row.minute_start_utc = 1'700'000'000 + 60 * next_;
      row.active = 1;
      row.backspace_rate = 0.02;
      row.median_iki = 160000;
      row.cv_iki = 0.4;
      row.log_jerk = 1.1;
      row.dc_per_click = 0.15;
      row.idle_ratio = 0.1;
      const std::string id = "outbox-" + std::to_string(next_++);
      (void)db::execute(conn,
                        "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, "
                        "created_at_utc) VALUES (?1, 'feature', ?2, ?3, ?4)",
                        std::string_view(id), std::string_view(row.id),
                        std::string_view(*api::write_feature_row(row)), row.minute_start_utc);
      ids.push_back(id);
    }
    (void)conn.execute_batch("COMMIT");
    return ids;
  }

  std::chrono::nanoseconds bare_delete(const std::vector<std::string>& ids) {
    const auto start = std::chrono::steady_clock::now();
    auto locked = db->lock();
    db::Connection& conn = locked.conn();
    (void)conn.execute_batch("BEGIN");
    for (const auto& id : ids) {
      (void)db::execute(conn, "DELETE FROM sync_outbox WHERE id = ?1", std::string_view(id));
    }
    (void)conn.execute_batch("COMMIT");
    return std::chrono::steady_clock::now() - start;
  }

  int64_t next_ = 0;
};

// A server on 127.0.0.1 that accepts every batch.
struct AcceptingServer {
  AcceptingServer() {
    server.Post("/v1/sync/batch",
                [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~AcceptingServer() {
    server.stop();
    thread.join();
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

void BM_DrainBacklog(benchmark::State& state) {
  Store store;
  AcceptingServer server;
  (void)repos::settings::set_setting(*store.db, "sync.api_base_url",
                                     "http://127.0.0.1:" + std::to_string(server.port));
  brimcast::sync::worker::Worker worker(store.db, "bench-device");
  std::chrono::nanoseconds drained{0}, deleted{0};
  for (auto _ : state) {
    state.PauseTiming();
    store.fill();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto pass = worker.run_once();
    drained += std::chrono::steady_clock::now() - start;
    state.PauseTiming();
    if (!pass) {
      state.SkipWithError(pass.error().c_str());
      break;
    }
    deleted += store.bare_delete(store.fill());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  if (deleted.count() > 0) {
    state.counters["times_bare_delete"] =
        static_cast<double>(drained.count()) / static_cast<double>(deleted.count());
  }
}
BENCHMARK(BM_DrainBacklog)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareDeleteById(benchmark::State& state) {
  Store store;
  for (auto _ : state) {
    state.PauseTiming();
    auto ids = store.fill();
    state.ResumeTiming();
    benchmark::DoNotOptimize(store.bare_delete(ids));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareDeleteById)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
