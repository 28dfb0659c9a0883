// JSON nested far too deep, sent to the real binary on its loopback back end by a
// client holding the token: the app answers with its refusal texts and keeps
// serving, where reading or copying such a body once took it down.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "app/running_app.h"
#include "support/app_env.h"
#include "support/deep_json.h"

namespace {

using namespace std::chrono_literals;

TEST(DeepInputBinary, AnInvokeNestedAHundredThousandLevelsIsRefusedAndTheAppRunsOn) {
  testsupport::IsolatedUserDirs dirs;
  apptest::RunningApp app({"--backend=loopback"});
  ASSERT_TRUE(app.started());
  const std::string line = app.read_line(60s);
  auto started = apptest::parse_start_line(line);
  ASSERT_TRUE(started) << "start line: " << line;

  httplib::Client c("127.0.0.1", started->port);
  c.set_read_timeout(60, 0);
  const httplib::Headers headers = {
      {"Authorization", "Bearer " + started->token},
      {"Origin", "http://127.0.0.1:" + std::to_string(started->port)}};
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      // 200 KB, well under the body cap.
      {"an argument 100,000 levels deep",
       R"({"cmd":"seed_feature_minutes","args":{"count":)" + testsupport::nested_arrays(100'000) +
           R"(},"label":"main"})",
       200,
       R"({"ok":false,"error":"invalid args `count` for command `seed_feature_minutes`: )"
       R"(nested deeper than 64 levels"})"},
      {"1 MiB of [", testsupport::mebibyte_of_brackets(), 400,
       R"({"ok":false,"error":"invalid request body: nested deeper than 64 levels"})"},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/ipc/invoke", headers, k.body, "application/json");
    ASSERT_TRUE(res) << k.what << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, k.status) << k.what;
    EXPECT_EQ(res->body, k.answer) << k.what;
  }

  EXPECT_FALSE(app.wait_exit(0ms)) << "the app ended";
  auto state = apptest::invoke_loopback(*started, "get_lifecycle_state");
  EXPECT_EQ(state.value("ok", false), true) << state.dump();
  auto seeded = apptest::invoke_loopback(*started, "seed_feature_minutes", {{"count", 1}});
  EXPECT_EQ(seeded, (nlohmann::json{{"ok", true}, {"value", 1}}));
}

}  // namespace
