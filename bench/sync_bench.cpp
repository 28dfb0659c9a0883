// Draining a backlog of 10,000 outbox rows to a loopback server that accepts
// everything (reading, parsing, 50 uploads, bookkeeping), beside the same number
// of bare DELETEs by id in one transaction. Both report rows per second; the drain
// also reports how many times slower it is than the bare deletes.
//
// And what one batch costs the store against backlogs of 5,000 and 500,000 rows
// (about three days and a year of unsent minutes), with the outbox's age index and
// without it as stores of schema version 1 had it: the cost with the index should
// not grow with the backlog (500,000 rows within 2x of 5,000).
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

  // `n` more outbox rows, one a minute after the last, in one statement.
  void bulk(int64_t n) {
    api::FeatureRow row;
    row.device_id = "bench-device";
    row.id = "feature";
    row.minute_start_utc = 1'700'000'000;
    row.active = 1;
    row.median_iki = 160000;
    auto locked = db->lock();
    auto done = db::execute(locked.conn(),
                            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i + 1 < ?1) "
                            "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, "
                            "created_at_utc) SELECT 'outbox-' || (?2 + i), 'feature', "
                            "'feature-' || (?2 + i), ?3, 1700000000 + 60 * (?2 + i) FROM n",
                            n, next_, std::string_view(*api::write_feature_row(row)));
    if (!done) {
      std::abort();
    }
    next_ += n;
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

// One batch as the worker's bookkeeping does it: the oldest 200 rows read and
// parsed, then deleted as after an accepted upload. The backlog is topped up
// (untimed) after each batch, so every batch meets the same number of rows.
void BM_BatchAgainstBacklog(benchmark::State& state) {
  Store store;
  const int64_t backlog = state.range(0);
  if (state.range(1) == 0) {
    auto locked = store.db->lock();
    if (!locked->execute_batch("DROP INDEX idx_sync_outbox_created")) {
      state.SkipWithError("could not drop the index");
      return;
    }
  }
  store.bulk(backlog);
  brimcast::sync::worker::UnsendableRows unsendable;
  for (auto _ : state) {
    auto batch = brimcast::sync::worker::next_batch(*store.db, unsendable);
    if (!batch || !*batch ||
        (*batch)->ids.size() != static_cast<size_t>(brimcast::sync::worker::kBatchLimit)) {
      state.SkipWithError(batch ? "not a full batch" : batch.error().c_str());
      break;
    }
    if (auto done = brimcast::sync::worker::on_success(*store.db, (*batch)->ids); !done) {
      state.SkipWithError(done.error().c_str());
      break;
    }
    state.PauseTiming();
    store.bulk(brimcast::sync::worker::kBatchLimit);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * brimcast::sync::worker::kBatchLimit);
}
BENCHMARK(BM_BatchAgainstBacklog)
    ->ArgsProduct({{5'000, 500'000}, {1, 0}})
    ->ArgNames({"backlog", "indexed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
