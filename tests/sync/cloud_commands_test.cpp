#include "sync/cloud_commands.h"

#include <gtest/gtest.h>

#include <atomic>

#include "sync/sync_fixture.h"

namespace {

using brimcast::sync::save_founder_email;
using brimcast::sync::withdraw_all_data;
using brimcast::sync::worker::Worker;

class CloudCommandsTest : public synctest::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    worker_ = std::make_unique<Worker>(db_, synctest::kDeviceId);
  }
  void TearDown() override { worker_.reset(); }

  util::Result<void, std::string> withdraw() {
    return withdraw_all_data(*db_, *worker_, worker_->request_options());
  }
  util::Result<void, std::string> reserve(const std::string& email) {
    return save_founder_email(*db_, synctest::kDeviceId, email, worker_->request_options());
  }
  int64_t behavioural_rows() {
    return std::stoll(
        one("SELECT (SELECT COUNT(*) FROM features) + (SELECT COUNT(*) FROM composite) + "
            "(SELECT COUNT(*) FROM baseline) + (SELECT COUNT(*) FROM baseline_global) + "
            "(SELECT COUNT(*) FROM baseline_curve) + (SELECT COUNT(*) FROM daily_burden) + "
            "(SELECT COUNT(*) FROM sync_outbox)"));
  }

  std::unique_ptr<Worker> worker_;
};

TEST_F(CloudCommandsTest, WithdrawalClearsLocallyThenDeletesRemotelyUnderTheStartUpId) {
  server_.handle("DELETE", "/v1/devices/withdraw",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  use_server();
  queue_minutes(3);
  auto r = withdraw();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(behavioural_rows(), 0);
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("X-Device-Id"), synctest::kDeviceId);
}

TEST_F(CloudCommandsTest, WithdrawalWithTheServerUnreachableClearsAndSaysSo) {
  set("sync.api_base_url", "http://127.0.0.1:" + std::to_string(testsupport::refused_port()));
  queue_minutes(3);
  set("sync.first_failure_at_utc", "123");
  auto r = withdraw();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind(brimcast::sync::kWithdrawRemoteFailed, 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), brimcast::sync::kWithdrawRemoteFailed.size());
  EXPECT_EQ(behavioural_rows(), 0);
  EXPECT_EQ(state(), (std::vector<std::string>{"never", "0", "NULL", "NULL"}));
  EXPECT_EQ(setting("sync.first_failure_at_utc"), "123");  // settings are left alone
}

// A redirect is no deletion: the withdrawal says the server's copy is not gone,
// the reservation fails with the status and stores nothing, and nothing is sent
// to where the answer points.
TEST_F(CloudCommandsTest, ARedirectedWithdrawalOrReservationIsAFailure) {
  std::atomic<int> target_hits{0};
  for (const char* method : {"DELETE", "PUT"}) {
    server_.handle(
        method,
        std::string(method) == "DELETE" ? "/v1/devices/withdraw" : "/v1/founder-reservations",
        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/done", 303); });
  }
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    server_.handle(method, "/done", [&](const httplib::Request&, httplib::Response& res) {
      ++target_hits;
      res.status = 200;
    });
  }
  use_server();
  queue_minutes(2);

  auto withdrawn = withdraw();
  ASSERT_FALSE(withdrawn);
  EXPECT_EQ(withdrawn.error(),
            std::string(brimcast::sync::kWithdrawRemoteFailed) + "withdraw HTTP 303 See Other: ");
  EXPECT_EQ(behavioural_rows(), 0);

  auto reserved = reserve("a@b.c");
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error(), "founder HTTP 303 See Other: ");
  EXPECT_EQ(setting("founder.email"), "<absent>");
  EXPECT_EQ(target_hits.load(), 0);
}

TEST_F(CloudCommandsTest, WithdrawalWithoutABaseUrlIsLocalOnly) {
  server_.start();
  set("sync.api_base_url", " \t ");
  queue_minutes(2);
  ASSERT_TRUE(withdraw());
  EXPECT_EQ(behavioural_rows(), 0);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CloudCommandsTest, FounderAddressIsStoredOnlyOnceTheServerAcceptedIt) {
  std::atomic<int> status{200};
  server_.handle("PUT", "/v1/founder-reservations",
                 [&](const httplib::Request&, httplib::Response& res) { res.status = status; });
  use_server();

  ASSERT_TRUE(reserve(" a@b.c "));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].body, R"({"email":"a@b.c"})");
  EXPECT_EQ(server_.requests()[0].header("X-Device-Id"), synctest::kDeviceId);
  EXPECT_EQ(setting("founder.email"), "a@b.c");

  status = 500;
  auto failed = reserve("new@b.c");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "founder HTTP 500 Internal Server Error: ");
  EXPECT_EQ(setting("founder.email"), "a@b.c");
}

TEST_F(CloudCommandsTest, FounderRefusalsStoreNothingAndSendNothing) {
  server_.start();
  struct Case {
    std::string base;
    std::string email;
    std::string error;
  };
  const Case cases[] = {
      {server_.url(), "   ", "email is required"},
      {server_.url(), "\u3000\u00a0", "email is required"},
      {"", "a@b.c", "sync API base URL not configured"},
      {"  ", "a@b.c", "sync API base URL not configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email + " at " + c.base);
    set("sync.api_base_url", c.base);
    auto r = reserve(c.email);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(setting("founder.email"), "<absent>");
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
