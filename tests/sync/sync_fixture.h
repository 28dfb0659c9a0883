// A store with a settable clock and a loopback stand-in for the cloud API, for the
// sync worker and the cloud commands: queue minutes, point the base URL at the
// server, read the outbox and the sync state back. One test thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/app_db.h"
#include "repos/features.h"
#include "repos/settings.h"
#include "support/fake_clock.h"
#include "support/http_server.h"
#include "support/scratch_dir.h"
#include "support/sql_probe.h"

namespace synctest {

inline constexpr const char* kDeviceId = "2f0c3f0e-9a4b-4c7d-8e21-5b1a6f9d3c10";

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::AppDb::open(dir_.path(), clock_);
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_ = std::move(*opened);
  }

  // Minutes 0 … n-1 of a fixed day, each queued in the outbox by the store.
  void queue_minutes(int n, int64_t first = 1'700'000'000 / 60 * 60) {
    for (int i = 0; i < n; ++i) {
      auto id = repos::features::insert_feature_minute(*db_, kDeviceId, first + 60 * i, 1, 0.02,
                                                       160000.0, 0.4, 1.1, 0.15, 0.1);
      ASSERT_TRUE(id) << id.error().to_string();
    }
  }

  // An outbox row written behind the store's back (for rows it would never write).
  void put_outbox_row(const std::string& id, const std::string& entity_type,
                      const std::string& payload, int64_t created_at) {
    auto locked = db_->lock();
    auto r = db::execute(locked.conn(),
                         "INSERT INTO sync_outbox (id, entity_type, entity_id, payload_json, "
                         "created_at_utc) VALUES (?1, ?2, ?1, ?3, ?4)",
                         std::string_view(id), std::string_view(entity_type),
                         std::string_view(payload), created_at);
    ASSERT_TRUE(r) << r.error().to_string();
  }

  void set(const std::string& key, const std::string& value) {
    auto r = repos::settings::set_setting(*db_, key, value);
    ASSERT_TRUE(r) << r.error().to_string();
  }
  std::string setting(const std::string& key) {
    auto r = repos::settings::get_setting(*db_, key);
    return r && *r ? **r : "<absent>";
  }

  std::string one(const std::string& sql) {
    auto locked = db_->lock();
    return testsupport::query_one(locked.conn(), sql);
  }
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    auto locked = db_->lock();
    return testsupport::query_rows(locked.conn(), sql);
  }
  // status | consecutive_failures | last_success_at_utc | last_attempt_at_utc
  std::vector<std::string> state() {
    return rows(
               "SELECT status, consecutive_failures, last_success_at_utc, last_attempt_at_utc FROM "
               "sync_state WHERE id = 1")
        .at(0);
  }

  void use_server() {
    server_.start();
    set("sync.api_base_url", server_.url());
  }

  testsupport::ScratchDir dir_;
  testsupport::FakeClock clock_{1'700'000'000};
  std::shared_ptr<db::AppDb> db_;
  testsupport::LoopbackServer server_;
};

}  // namespace synctest
