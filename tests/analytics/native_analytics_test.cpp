#include "analytics/native_analytics.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "analytics/crash_report.h"
#include "support/http_server.h"
#include "support/scratch_dir.h"

namespace {

using analytics::Json;
using testsupport::LoopbackServer;
namespace fs = std::filesystem;

constexpr const char* kInstallId = "2f0c3f0e-9a4b-4c7d-8e21-5b1a6f9d3c10";
constexpr const char* kKey = "phc_testkeytestkeytestkeytestkeytestkeytestkeyte";

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) {
    keys.push_back(k);
  }
  return keys;
}

TEST(NativeAnalyticsKey, EnvironmentWinsOnlyWithRealContent) {
  struct Case {
    const char* env;
    std::string key;
  };
  const Case cases[] = {
      {nullptr, "built-in"},    {"", "built-in"},
      {"   \t", "built-in"},    {"\u3000\u00a0", "built-in"},
      {"\xff\xfe", "built-in"},                                  // not UTF-8
      {"phc_env", "phc_env"},   {"  phc_env  ", "  phc_env  "},  // used as it stands
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analytics::choose_project_key(c.env, "built-in"), c.key)
        << (c.env ? c.env : "(unset)");
  }
}

TEST(NativeAnalyticsHook, StampsFourPropertiesLastOrDropsWhileOff) {
  Json event = analytics::make_event(
      "$exception", kInstallId, Json{{"platform", "macos"}, {"$lib", "x"}, {"app_version", 1}});
  EXPECT_FALSE(analytics::decorate_native_event(event, false, kInstallId));

  auto sent = analytics::decorate_native_event(event, true, kInstallId);
  ASSERT_TRUE(sent);
  const Json& p = (*sent)["properties"];
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"$lib", "analytics_stream", "install_user_id",
                                                  "platform", "app_version"}));
  EXPECT_EQ(p["analytics_stream"], "desktop");
  EXPECT_EQ(p["install_user_id"], kInstallId);
  EXPECT_EQ(p["platform"], "linux");
  EXPECT_EQ(p["app_version"], BRIMCAST_VERSION);

  // An event without properties gets them.
  auto bare = analytics::decorate_native_event(Json{{"event", "x"}}, true, kInstallId);
  ASSERT_TRUE(bare);
  EXPECT_EQ((*bare)["properties"].size(), 4u);
}

class CaptureClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.handle("POST", "/capture/",
                   [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  }
  // Waits (generously) until `n` requests have arrived.
  std::vector<testsupport::RecordedRequest> wait_for(size_t n) {
    for (int i = 0; i < 3000 && server_.requests().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server_.requests();
  }
  // The native hook over `flag`, counting the events it has seen.
  analytics::CaptureOptions options(std::shared_ptr<std::atomic<bool>> flag) {
    analytics::CaptureOptions o;
    o.project_key = kKey;
    o.ingest_origin = server_.url() + "/";
    o.before_send = [flag, seen = seen_](Json e) {
      auto out = analytics::decorate_native_event(std::move(e), flag->load(), kInstallId);
      seen->fetch_add(1);
      return out;
    };
    return o;
  }
  void wait_for_hook(int n) {
    for (int i = 0; i < 3000 && seen_->load() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(seen_->load(), n);
  }

  std::shared_ptr<std::atomic<int>> seen_ = std::make_shared<std::atomic<int>>(0);
  LoopbackServer server_;
};

TEST_F(CaptureClientTest, FlagDecidesAtSendTimeAndSentEventsCarryTheStamps) {
  server_.start();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  analytics::CaptureClient client(options(flag));
  ASSERT_TRUE(client.capture(analytics::exception_event(kInstallId, "Off", "while off")));
  wait_for_hook(1);
  flag->store(true);  // as set_setting does when analytics are turned on
  ASSERT_TRUE(client.capture(analytics::exception_event(kInstallId, "On", "while on")));

  auto requests = wait_for(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/capture/");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["api_key"], kKey);
  EXPECT_EQ(body["event"], "$exception");
  EXPECT_EQ(body["distinct_id"], kInstallId);
  const Json& p = body["properties"];
  EXPECT_EQ(p["$exception_list"][0]["type"], "On");
  EXPECT_EQ(p["$geoip_disable"], true);
  EXPECT_FALSE(p.contains("$is_server"));
  const auto keys = keys_of(p);
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>(keys.end() - 4, keys.end()),
      (std::vector<std::string>{"analytics_stream", "install_user_id", "platform", "app_version"}));
}

TEST_F(CaptureClientTest, WithoutAKeyNothingIsSent) {
  server_.start();
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto o = options(flag);
  o.project_key.clear();
  EXPECT_FALSE(analytics::CaptureClient(o).send_now(Json{{"event", "x"}}, std::chrono::seconds(5)));
  EXPECT_TRUE(server_.requests().empty());
}

// Under the rule of a shipped build a plain http ingestion origin is never asked.
TEST_F(CaptureClientTest, HttpsOnlyRuleSendsNothingToAPlainHttpOrigin) {
  server_.start();
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto o = options(flag);
  o.schemes = shell::http::Schemes::kHttpsOnly;
  EXPECT_FALSE(analytics::CaptureClient(o).send_now(Json{{"event", "x"}}, std::chrono::seconds(5)));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CaptureClientTest, QueueIsBoundedAndAHungServerNeverHoldsTheCaller) {
  server_.hold();
  std::promise<void> entered;
  std::atomic<bool> first{true};
  server_.handle("POST", "/stuck/capture/", [&](const httplib::Request&, httplib::Response& res) {
    if (first.exchange(false)) {
      entered.set_value();
    }
    server_.wait_released();
    res.status = 200;
  });
  server_.start();
  auto flag = std::make_shared<std::atomic<bool>>(true);
  auto o = options(flag);
  o.ingest_origin = server_.url() + "/stuck";
  o.queue_capacity = 3;
  {
    analytics::CaptureClient client(o);
    ASSERT_TRUE(client.capture(Json{{"event", "in flight"}}));
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    int accepted = 0;
    for (int i = 0; i < 10; ++i) {
      accepted += client.capture(Json{{"event", "queued"}}) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 3);
    // Leaving the scope aborts the request the server still holds.
  }
}

TEST_F(CaptureClientTest, CrashMarkerIsSentOnceOrDeletedUnsent) {
  server_.start();
  testsupport::ScratchDir dir;
  const fs::path marker = dir / "native-crash.marker";
  auto flag = std::make_shared<std::atomic<bool>>(true);
  analytics::CaptureClient client(options(flag));

  EXPECT_FALSE(analytics::hand_over_crash_marker(marker, client, kInstallId, true));

  std::ofstream(marker) << SIGSEGV << "\n";
  EXPECT_TRUE(analytics::hand_over_crash_marker(marker, client, kInstallId, false));
  EXPECT_FALSE(fs::exists(marker));

  std::ofstream(marker) << SIGBUS << "\n";
  EXPECT_TRUE(analytics::hand_over_crash_marker(marker, client, kInstallId, true));
  EXPECT_FALSE(fs::exists(marker));
  auto requests = wait_for(1);
  ASSERT_EQ(requests.size(), 1u);
  const Json exception = Json::parse(requests[0].body)["properties"]["$exception_list"][0];
  EXPECT_EQ(exception["type"], "FatalSignal");
  EXPECT_EQ(exception["value"], "the previous run ended on SIGBUS");
}

// The process-wide installation, in a child process that then crashes; the server
// runs in this process.
class CrashingChild : public CaptureClientTest {
 protected:
  // Runs `crash` in a child after installing native analytics; returns its wait status.
  int run_child(bool enabled, const fs::path& marker, void (*crash)()) {
    const pid_t pid = fork();
    if (pid == 0) {
      ::unsetenv("BRIMCAST_POSTHOG_KEY");
      analytics::InitOptions o;
      o.ingest_origin = server_.url();
      o.built_in_key = kKey;
      o.crash_marker = marker;
      auto state = analytics::NativeAnalyticsState::initialize(kInstallId, enabled, o);
      if (!state) {
        _exit(3);
      }
      crash();
      _exit(4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  static void throw_uncaught() {
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      std::terminate();
    }
  }
  static void segfault() { ::raise(SIGSEGV); }

  testsupport::ScratchDir dir_;
};

TEST_F(CrashingChild, UncaughtExceptionIsReportedOnlyWhileAnalyticsAreOn) {
  server_.start();
  const fs::path marker = dir_ / "marker";

  int status = run_child(false, marker, throw_uncaught);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(fs::exists(marker));  // reported (or dropped) already: no second report

  status = run_child(true, marker, throw_uncaught);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  auto requests = server_.requests();  // sent before the child died
  ASSERT_EQ(requests.size(), 1u);
  const Json body = Json::parse(requests[0].body);
  const Json& p = body["properties"];
  EXPECT_EQ(p["$exception_list"][0]["type"], "std::runtime_error");
  EXPECT_EQ(p["$exception_list"][0]["value"], "boom");
  EXPECT_EQ(p["$geoip_disable"], true);
  EXPECT_EQ(p["platform"], "linux");
  EXPECT_EQ(p["install_user_id"], kInstallId);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CrashingChild, FatalSignalOnlyLeavesAMarker) {
  server_.start();
  const fs::path marker = dir_ / "marker";
  const int status = run_child(true, marker, segfault);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(server_.requests().empty());
  std::ifstream in(marker);
  int sig = 0;
  in >> sig;
  EXPECT_EQ(sig, SIGSEGV);
}

TEST(NativeAnalyticsState, OneAtATime) {
  testsupport::ScratchDir dir;
  analytics::InitOptions o;
  o.ingest_origin = "http://127.0.0.1:9";
  o.crash_marker = dir / "marker";
  {
    auto first = analytics::NativeAnalyticsState::initialize(kInstallId, true, o);
    ASSERT_TRUE(first) << first.error();
    auto second = analytics::NativeAnalyticsState::initialize(kInstallId, true, o);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "native analytics are already installed");
    (*first)->set_enabled(false);
    EXPECT_FALSE((*first)->enabled());
  }
  auto again = analytics::NativeAnalyticsState::initialize(kInstallId, true, o);
  EXPECT_TRUE(again);
}

}  // namespace
