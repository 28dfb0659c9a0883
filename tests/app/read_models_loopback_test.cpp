// The dashboard's read commands served by the real binary on its loopback back end,
// over a store seeded before start-up: the raw reply keeps the records' key order,
// and a bad argument is refused with the dispatcher's text.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "config/app_config.h"
#include "db/app_db.h"
#include "support/app_env.h"
#include "support/minute_rows.h"
#include "support/scored_minutes.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 09:00 UTC on Monday 2026-06-08.
constexpr int64_t kNineAm = 1'780'909'200;

class ReadModelsBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    seed();
    app_ = std::make_unique<apptest::RunningApp>(std::vector<std::string>{"--backend=loopback"},
                                                 std::vector<std::string>{"TZ=UTC"});
    ASSERT_TRUE(app_->started());
    const std::string line = app_->read_line(std::chrono::seconds(20));
    auto started = apptest::parse_start_line(line);
    ASSERT_TRUE(started) << "start line: " << line;
    port_ = started->port;
    token_ = started->token;
  }

  // Three scored minutes from 09:00 UTC on 2026-06-08 (loads 1.0, 1.5, 1.5) and the
  // hour's typing baseline.
  void seed() {
    auto opened = db::AppDb::open(dirs_.data / config::app_config().identifier);
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    auto locked = (*opened)->lock();
    const double fuels[] = {66, 50, 50};
    for (int i = 0; i < 3; ++i) {
      testsupport::ScoredMinute s;
      s.minute = kNineAm + 60 * i;
      s.fuel = fuels[i];
      testsupport::insert_scored_minute(locked.conn(), s);
    }
    testsupport::insert_bucket_row(locked.conn(), "median_iki", 9, {30, 200'000, 1, 1});
  }

  // The raw reply body of POST /ipc/invoke.
  std::string invoke(const std::string& cmd, const json& args) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    const json body = {{"cmd", cmd}, {"args", args}, {"label", "main"}};
    auto res = c.Post("/ipc/invoke", {{"Authorization", "Bearer " + token_}}, body.dump(),
                      "application/json");
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) {
      return "";
    }
    EXPECT_EQ(res->status, 200) << res->body;
    return res->body;
  }
  std::string error_of(const std::string& cmd, const json& args) {
    const json reply = json::parse(invoke(cmd, args), nullptr, false);
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    return reply.value("error", "");
  }

  testsupport::IsolatedUserDirs dirs_;
  std::unique_ptr<apptest::RunningApp> app_;
  int port_ = 0;
  std::string token_;
};

TEST_F(ReadModelsBinary, CognitiveLoadHistory) {
  const std::string body =
      invoke("get_cognitive_load_history", {{"range", "week"}, {"selectedDay", "2026-06-10"}});
  EXPECT_NE(
      body.find(
          R"({"range":"week","selectedDay":"2026-06-10","periodStartDay":"2026-06-08",)"
          R"("periodEndDay":"2026-06-14","periodLabel":"Jun 8-14","canGoBack":true,)"
          R"("canGoForward":true,"summary":{"loadScore":1.3,"band":"Medium",)"
          R"("subLabel":"Weekly average","evidenceLabel":"Limited evidence"},)"
          R"("points":[{"key":"2026-06-08","index":0,"timestampUtc":1780876800,"localLabel":"Mon",)"
          R"("dateLabel":"Jun 8","loadScore":1.3,"band":"Medium","evidenceLabel":"Limited evidence",)"
          R"("tooltipTitle":"Mon, Jun 8","tooltipContext":"Daily average","isFuture":false},)"),
      std::string::npos)
      << body;
  EXPECT_EQ(error_of("get_cognitive_load_history", {{"range", 5}}),
            "invalid args `range` for command `get_cognitive_load_history`: invalid type: "
            "integer `5`, expected a string");
}

TEST_F(ReadModelsBinary, DashboardTimeline) {
  const std::string body =
      invoke("get_dashboard_timeline", {{"range", "day"}, {"selectedDay", "2026-06-08"}});
  EXPECT_NE(body.find(R"({"range":"day","points":[{"minuteStartUtc":1780909200,)"
                      R"("localLabel":"9:00 AM",)"
                      R"("correctionRate":{"value":5.0,"baseline":null,"deltaPct":null},)"
                      R"("typingRhythm":{"value":0.4,"baseline":null,"deltaPct":null},)"
                      R"("typingSpeed":{"value":400.0,"baseline":300.0,"deltaPct":33.3},)"
                      R"("gaugeFuel":5,"confidence":1.0},)"),
            std::string::npos)
      << body;
  EXPECT_EQ(json::parse(body)["value"]["points"].size(), 3u);
  EXPECT_EQ(error_of("get_dashboard_timeline", {{"selectedDay", true}}),
            "invalid args `selectedDay` for command `get_dashboard_timeline`: invalid type: "
            "boolean `true`, expected a string");
}

TEST_F(ReadModelsBinary, DashboardPeriodSummary) {
  const std::string body = invoke("get_dashboard_period_summary",
                                  {{"startUtc", 1'780'876'800}, {"endUtc", 1'780'963'199}});
  EXPECT_NE(body.find(R"({"range":"week","startUtc":1780876800,"endUtc":1780963199,)"
                      R"("averageFuel":4.3,"days":[{"key":"2026-06-08","label":"Mon",)"
                      R"("dateLabel":"Jun 8","averageFuel":4.3,"trackedMinutes":3}],)"
                      R"("weeks":[{"key":"2026-06-w2","label":"Week 2","dateRangeLabel":"Jun 8",)"
                      R"("averageFuel":4.3}],"bestDay":{"key":"2026-06-08",)"),
            std::string::npos)
      << body;
  EXPECT_EQ(error_of("get_dashboard_period_summary", {{"endUtc", 1}}),
            "invalid args `startUtc` for command `get_dashboard_period_summary`: command "
            "get_dashboard_period_summary missing required key startUtc");
}

TEST_F(ReadModelsBinary, FeatureLog) {
  const std::string body = invoke("get_feature_log", {{"limit", 2}});
  EXPECT_NE(body.find(R"([{"minuteStartUtc":1780909320,"active":true,"typingRhythm":0.4,)"
                      R"("clickPrecision":0.2,"typingSpeed":400.0,"correctionRate":5.0},)"
                      R"({"minuteStartUtc":1780909260,)"),
            std::string::npos)
      << body;
  EXPECT_EQ(json::parse(body)["value"].size(), 2u);
  EXPECT_EQ(error_of("get_feature_log", {{"limit", -1}}),
            "invalid args `limit` for command `get_feature_log`: invalid value: integer `-1`, "
            "expected u32");
}

}  // namespace
