#include "sync/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/raw_peer.h"
#include "support/wait_for.h"
#include "sync/cloud_commands.h"
#include "sync/sync_fixture.h"

namespace {

using brimcast::sync::worker::Worker;
using nlohmann::json;
namespace worker = brimcast::sync::worker;

class WorkerTest : public synctest::SyncFixture {
 protected:
  void accept_batches() {
    server_.handle("POST", "/v1/sync/batch",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  }
  void answer_batches(int status, std::string body) {
    server_.handle("POST", "/v1/sync/batch",
                   [status, body](const httplib::Request&, httplib::Response& res) {
                     res.status = status;
                     res.set_content(body, "text/plain");
                   });
  }
  std::unique_ptr<Worker> make_worker() {
    return std::make_unique<Worker>(db_, synctest::kDeviceId);
  }
  // `rows` outbox rows in one statement: copies of one queued minute, each a
  // second newer than the last.
  void queue_backlog(int rows) {
    queue_minutes(1);
    auto locked = db_->lock();
    auto copied = db::execute(locked.conn(),
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < ?1) INSERT INTO sync_outbox (id, entity_type, entity_id, "
                              "payload_json, created_at_utc) SELECT 'copy-' || i, entity_type, "
                              "entity_id, payload_json, created_at_utc + i FROM sync_outbox, n",
                              static_cast<int64_t>(rows - 1));
    ASSERT_TRUE(copied) << copied.error().to_string();
  }
};

TEST_F(WorkerTest, DrainsABacklogInBatchesOfTwoHundred) {
  accept_batches();
  use_server();
  queue_minutes(450);
  auto w = make_worker();
  auto pass = w->run_once();
  ASSERT_TRUE(pass) << pass.error();

  std::vector<size_t> sizes;
  for (const auto& r : server_.requests()) {
    EXPECT_EQ(r.path, "/v1/sync/batch");
    EXPECT_EQ(r.header("X-Device-Id"), synctest::kDeviceId);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    auto body = json::parse(r.body);
    sizes.push_back(body.at("features").size());
    EXPECT_EQ(body.at("features").at(0).at("device_id"), synctest::kDeviceId);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{200, 200, 50}));
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "0");
  EXPECT_EQ(state(), (std::vector<std::string>{"ok", "0", "1700000000", "1700000000"}));
  EXPECT_EQ(setting("sync.first_failure_at_utc"), "");
}

// The server took the batch: what its answer's body holds does not matter.
TEST_F(WorkerTest, AnUploadAnsweredWithALargeBodyIsAccepted) {
  answer_batches(200, std::string(20'000'000, 'x'));
  use_server();
  queue_minutes(3);
  auto w = make_worker();
  auto pass = w->run_once();
  ASSERT_TRUE(pass) << pass.error();
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "0");
  EXPECT_EQ(state()[0], "ok");
}

TEST_F(WorkerTest, FailedUploadIsRecordedOnEveryRowOfTheOneBatchSent) {
  answer_batches(503, "busy");
  use_server();
  queue_minutes(250);
  auto w = make_worker();
  auto pass = w->run_once();
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error(), "sync HTTP 503 Service Unavailable: busy");
  EXPECT_EQ(server_.requests().size(), 1u);  // never retried within the pass
  EXPECT_EQ(rows("SELECT attempt_count, last_error, COUNT(*) FROM sync_outbox GROUP BY 1, 2"),
            (std::vector<std::vector<std::string>>{
                {"0", "NULL", "50"}, {"1", "sync HTTP 503 Service Unavailable: busy", "200"}}));
  EXPECT_EQ(state(), (std::vector<std::string>{"never", "1", "NULL", "1700000000"}));
  EXPECT_EQ(setting("sync.first_failure_at_utc"), "1700000000");
}

TEST_F(WorkerTest, FiveFailuresGiveFailingAndASuccessEndsTheStreak) {
  std::atomic<int> status{500};
  server_.handle("POST", "/v1/sync/batch", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status.load();
  });
  use_server();
  queue_minutes(3);
  auto w = make_worker();
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    clock_.advance(std::chrono::seconds(60));
    (void)w->run_once();
    seen.push_back(state()[0]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"never", "never", "never", "never", "failing"}));
  status = 200;
  ASSERT_TRUE(w->run_once());
  EXPECT_EQ(state()[0], "ok");
  EXPECT_EQ(state()[1], "0");
  EXPECT_EQ(setting("sync.first_failure_at_utc"), "");
}

// An upload answered with a redirect is a failed attempt like any other: the
// rows stay queued, each attempt is counted, and the streak turns "failing".
TEST_F(WorkerTest, ARedirectedUploadKeepsTheRowsAndCountsAsAFailure) {
  std::atomic<int> code{0};
  std::atomic<int> target_hits{0};
  server_.handle("POST", "/v1/sync/batch", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/elsewhere", code.load());
  });
  for (const char* method : {"GET", "POST"}) {
    server_.handle(method, "/elsewhere", [&](const httplib::Request&, httplib::Response& res) {
      ++target_hits;
      res.status = 200;
    });
  }
  use_server();
  queue_minutes(3);
  auto w = make_worker();
  struct Case {
    int code;
    std::string error;
    std::string status;
  };
  const Case cases[] = {
      {301, "sync HTTP 301 Moved Permanently: ", "never"},
      {302, "sync HTTP 302 Found: ", "never"},
      {303, "sync HTTP 303 See Other: ", "never"},
      {307, "sync HTTP 307 Temporary Redirect: ", "never"},
      {308, "sync HTTP 308 Permanent Redirect: ", "failing"},
  };
  int attempts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    code = c.code;
    clock_.advance(std::chrono::seconds(60));
    auto pass = w->run_once();
    ASSERT_FALSE(pass);
    EXPECT_EQ(pass.error(), c.error);
    ++attempts;
    EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "3");
    EXPECT_EQ(rows("SELECT DISTINCT attempt_count, last_error FROM sync_outbox"),
              (std::vector<std::vector<std::string>>{{std::to_string(attempts), c.error}}));
    EXPECT_EQ(state()[0], c.status);
    EXPECT_EQ(state()[1], std::to_string(attempts));
  }
  EXPECT_EQ(target_hits.load(), 0);
}

TEST_F(WorkerTest, NothingHappensWithoutABaseUrlOrWithAnEmptyOutbox) {
  accept_batches();
  server_.start();
  auto w = make_worker();
  queue_minutes(2);
  for (const std::string blank : {"", "   ", "\u3000\t"}) {
    set("sync.api_base_url", blank);
    ASSERT_TRUE(w->run_once());
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "2");

  set("sync.api_base_url", server_.url());
  ASSERT_TRUE(w->run_once());
  const auto after_upload = state();
  clock_.advance(std::chrono::seconds(600));
  ASSERT_TRUE(w->run_once());  // outbox now empty: no request, state untouched
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(state(), after_upload);
}

TEST_F(WorkerTest, UnsendableRowsKeepTheirPlaceAndNeverStarveTheBatch) {
  accept_batches();
  use_server();
  // 230 unsendable rows older than every good one: more than a whole batch.
  for (int i = 0; i < 230; ++i) {
    const bool unknown_type = i % 2 == 0;
    put_outbox_row("bad-" + std::to_string(i), unknown_type ? "composite" : "feature",
                   unknown_type ? "{}" : R"({"id":"x"})", 1'600'000'000 + i);
  }
  queue_minutes(250);
  auto w = make_worker();
  auto pass = w->run_once();
  ASSERT_TRUE(pass) << pass.error();

  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(json::parse(server_.requests()[0].body).at("features").size(), 200u);
  EXPECT_EQ(json::parse(server_.requests()[1].body).at("features").size(), 50u);
  EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "230");
  EXPECT_EQ(one("SELECT last_error FROM sync_outbox WHERE id = 'bad-0'"),
            "unknown sync entity_type: composite");
  EXPECT_NE(one("SELECT last_error FROM sync_outbox WHERE id = 'bad-1'").find("missing field"),
            std::string::npos);
  EXPECT_EQ(one("SELECT MAX(attempt_count) FROM sync_outbox"), "0");
  EXPECT_EQ(state()[0], "ok");

  // Later passes read past them without a request of their own.
  ASSERT_TRUE(w->run_once());
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(WorkerTest, StopAbortsTheRequestInFlightWithoutCountingAFailure) {
  server_.hold();
  std::promise<void> entered;
  server_.handle("POST", "/v1/sync/batch", [&](const httplib::Request&, httplib::Response& res) {
    entered.set_value();
    server_.wait_released();
    res.status = 200;
  });
  use_server();
  queue_minutes(1);
  auto w = worker::spawn(db_, synctest::kDeviceId);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto stopped = std::async(std::launch::async, [&] { w->stop(); });
  // The server still holds the upload: only the abort lets stop() return.
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(state(), (std::vector<std::string>{"never", "0", "NULL", "NULL"}));
  EXPECT_EQ(one("SELECT attempt_count FROM sync_outbox"), "0");
}

// A withdrawal waits for no upload: against a cloud API that takes the connection
// and never answers, the upload in flight is aborted and the local data is gone
// long before that upload's own time-out could have fired; then the remote delete
// (to the same silent server) runs to its time-out and the answer says so.
TEST_F(WorkerTest, AWithdrawalAbortsAStalledUploadAndClearsFirst) {
  testsupport::RawPeer silent("", testsupport::RawPeer::Then::kHang);
  set("sync.api_base_url", silent.url());
  queue_minutes(5);
  worker::Options options;
  options.total_timeout = std::chrono::minutes(10);  // the stalled upload's
  Worker w(db_, synctest::kDeviceId, options);
  const auto generous = std::chrono::minutes(2);  // far below it, far above any real wait

  auto pass = std::async(std::launch::async, [&] { return w.run_once(); });
  ASSERT_TRUE(silent.wait_requests(1, generous)) << "the upload never reached the server";
  auto remote = w.request_options();
  remote.total_timeout = std::chrono::seconds(2);  // the remote delete's
  auto withdrawal = std::async(std::launch::async,
                               [&] { return brimcast::sync::withdraw_all_data(*db_, w, remote); });
  // However this test ends, nothing is left hanging on the silent server.
  struct StopOnExit {
    Worker& w;
    ~StopOnExit() { w.stop(); }
  } stop_on_exit{w};

  ASSERT_TRUE(testsupport::wait_for(
      [&] {
        return one("SELECT COUNT(*) FROM sync_outbox") == "0" &&
               one("SELECT COUNT(*) FROM features") == "0";
      },
      generous))
      << "the local data waited for the stalled upload";
  ASSERT_EQ(withdrawal.wait_for(generous), std::future_status::ready);
  auto withdrawn = withdrawal.get();
  ASSERT_FALSE(withdrawn);
  EXPECT_EQ(withdrawn.error().rfind(brimcast::sync::kWithdrawRemoteFailed, 0), 0u)
      << withdrawn.error();
  EXPECT_EQ(silent.requests_read(), 2) << "the remote delete was not sent";

  // The aborted upload counted nothing: it was not the server's failure.
  ASSERT_EQ(pass.wait_for(generous), std::future_status::ready);
  auto passed = pass.get();
  EXPECT_TRUE(passed) << passed.error();
  EXPECT_EQ(state(), (std::vector<std::string>{"never", "0", "NULL", "NULL"}));
}

// A withdrawal asked while a backlog drains takes the place of the batch in flight
// and no batch starts after it: the worker yields before its next batch. Each run
// asks at another point of a 4,000-row backlog, against a server that takes 1.5 s
// a batch.
TEST_F(WorkerTest, NoBatchStartsOnceAWithdrawalAsked) {
  std::mutex mu;
  std::condition_variable noted;
  std::vector<std::string> events;  // "batch", "asked", "withdraw", as they happened
  auto note = [&](const char* event) {
    {
      std::lock_guard lock(mu);
      events.emplace_back(event);
    }
    noted.notify_all();
  };
  server_.handle("POST", "/v1/sync/batch", [&](const httplib::Request&, httplib::Response& res) {
    note("batch");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.status = 200;
  });
  server_.handle("DELETE", "/v1/devices/withdraw",
                 [&](const httplib::Request&, httplib::Response& res) {
                   note("withdraw");
                   res.status = 204;
                 });
  use_server();
  auto w = make_worker();
  const auto generous = std::chrono::minutes(2);  // a hang guard, not a measure
  for (const long asked_after : {1, 2, 3}) {
    SCOPED_TRACE(asked_after);
    {
      std::lock_guard lock(mu);
      events.clear();
    }
    queue_backlog(4000);
    auto pass = std::async(std::launch::async, [&] { return w->run_once(); });
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(noted.wait_for(lock, generous, [&] {
        return std::count(events.begin(), events.end(), "batch") >= asked_after;
      }));
      events.emplace_back("asked");
    }
    auto withdrawal = std::async(std::launch::async, [&] {
      return brimcast::sync::withdraw_all_data(*db_, *w, w->request_options());
    });
    ASSERT_EQ(withdrawal.wait_for(generous), std::future_status::ready);
    auto withdrawn = withdrawal.get();
    ASSERT_TRUE(withdrawn) << withdrawn.error();
    ASSERT_EQ(pass.wait_for(generous), std::future_status::ready);
    auto passed = pass.get();
    EXPECT_TRUE(passed) << passed.error();

    std::lock_guard lock(mu);
    const auto asked = std::find(events.begin(), events.end(), "asked");
    const auto deleted = std::find(asked, events.end(), "withdraw");
    ASSERT_NE(deleted, events.end());
    EXPECT_LE(std::count(asked, deleted, "batch"), 1) << "uploads started after the ask";
    EXPECT_EQ(std::count(deleted, events.end(), "batch"), 0);
    EXPECT_EQ(one("SELECT COUNT(*) FROM sync_outbox"), "0");
  }
}

// The failure bookkeeping, one case per rule, with the clock set.
TEST_F(WorkerTest, FailureBookkeepingRules) {
  struct Case {
    const char* name;
    int failures_before;
    bool succeeded_before;
    std::optional<std::string> streak_before;  // none: the setting is absent
    std::string status;
    std::string streak_after;
  };
  const int64_t now = 1'700'000'000;
  const std::string day_ago = std::to_string(now - 86'400);
  const std::string almost_day_ago = std::to_string(now - 86'399);
  const Case cases[] = {
      {"first failure of a fresh install", 0, false, std::nullopt, "never", "1700000000"},
      {"first failure after a success", 0, true, "", "ok", "1700000000"},
      {"first failure ignores an old streak", 0, true, day_ago, "ok", "1700000000"},
      {"fifth failure a minute into the streak", 4, true, std::to_string(now - 60), "failing",
       std::to_string(now - 60)},
      {"second failure a day into the streak", 1, false, day_ago, "failing", day_ago},
      {"second failure just short of a day", 1, true, almost_day_ago, "ok", almost_day_ago},
      {"unparsable streak start counts as now", 3, true, "yesterday", "ok", "yesterday"},
      {"unparsable streak start, fifth failure", 4, false, "yesterday", "failing", "yesterday"},
      {"empty streak start counts as now", 2, false, "", "never", ""},
      {"absent streak start counts as now", 2, true, std::nullopt, "ok", "<absent>"},
      {"explicit plus sign", 1, false, "+" + day_ago, "failing", "+" + day_ago},
      {"streak start in the far past", 1, true, "-9223372036854775808", "failing",
       "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.set_utc(now);
    {
      auto locked = db_->lock();
      ASSERT_TRUE(db::execute(locked.conn(), "DELETE FROM settings WHERE key = ?1",
                              std::string_view(worker::kFirstFailureKey)));
      ASSERT_TRUE(db::execute(locked.conn(),
                              "UPDATE sync_state SET consecutive_failures = ?1, "
                              "last_success_at_utc = CASE WHEN ?2 THEN 1 END, status = 'x' "
                              "WHERE id = 1",
                              static_cast<int64_t>(c.failures_before),
                              static_cast<int64_t>(c.succeeded_before)));
    }
    if (c.streak_before) {
      set(std::string(worker::kFirstFailureKey), *c.streak_before);
    }
    ASSERT_TRUE(worker::on_failure(*db_, {}, "boom"));
    EXPECT_EQ(state()[0], c.status);
    EXPECT_EQ(state()[1], std::to_string(c.failures_before + 1));
    EXPECT_EQ(state()[3], std::to_string(now));
    EXPECT_EQ(setting(std::string(worker::kFirstFailureKey)), c.streak_after);
  }
}

TEST(WorkerSchedule, OverduePassesCollapseIntoOne) {
  using namespace std::chrono;
  using T = steady_clock::time_point;
  const T t0{seconds(1000)};
  const auto period = seconds(300);
  struct Case {
    const char* name;
    T now;  // when the pass due at t0 ended
    T next;
  };
  const Case cases[] = {
      {"quick pass waits for the next period", t0 + seconds(5), t0 + seconds(300)},
      {"pass ending on the next tick runs again at once", t0 + seconds(300), t0 + seconds(300)},
      {"overran by one period: one pass now", t0 + seconds(301), t0 + seconds(301)},
      {"a day of suspend: one pass now, not 288", t0 + hours(24), t0 + hours(24)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(worker::next_pass_at(t0, c.now, period), c.next);
  }
  // And the pass after that one is a whole period later.
  EXPECT_EQ(worker::next_pass_at(t0 + hours(24), t0 + hours(24) + seconds(1), period),
            t0 + hours(24) + period);
}

}  // namespace
