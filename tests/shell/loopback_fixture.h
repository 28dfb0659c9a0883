// LoopbackTest: a loopback app on an ephemeral port, running on a thread of its
// own with a command handler for the tests ("echo", "types", "fails", "ordered",
// "hold", "quit") and a "main" window from its setup hook. Stopped and joined in TearDown.
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture_ui.h"
#include "shell/backends.h"

namespace shelltest {

class LoopbackTest : public ::testing::Test {
 protected:
  // See FixtureUi for `big_file_bytes`.
  explicit LoopbackTest(std::size_t big_file_bytes = 0) : ui_(big_file_bytes) {}

  void SetUp() override {
    shell::LoopbackOptions options;
    options.announce = [this](const std::string& line) {
      std::lock_guard lock(m_);
      lines_.push_back(line);
    };
    auto made = shell::make_loopback_app(ui_.config(), options);
    ASSERT_TRUE(made.has_value()) << made.error();
    app_ = std::move(made).value();
    app_->set_command_handler([this](const shell::Invocation& inv, shell::Reply reply) {
      if (inv.cmd == "echo") {
        reply.ok(nlohmann::json{
            {"args", inv.args}, {"label", inv.label}, {"main", app_->is_main_thread()}});
        return true;
      }
      if (inv.cmd == "fails") {
        reply.error("it failed");
        return true;
      }
      if (inv.cmd == "types") {  // each argument's JSON type ("discarded": left out)
        nlohmann::json types = nlohmann::json::object();
        for (const auto& [key, value] : inv.args.items()) {
          types[key] = value.type_name();
        }
        reply.ok(types);
        return true;
      }
      if (inv.cmd == "ordered") {
        reply.ok(nlohmann::ordered_json{{"zeta", 1}, {"alpha", 2}});
        return true;
      }
      if (inv.cmd == "hold") {  // answered when the test calls release_held()
        std::lock_guard lock(m_);
        held_.push_back(reply);
        return true;
      }
      if (inv.cmd == "quit") {
        reply.ok(nullptr);
        app_->request_exit(4);
        return true;
      }
      return false;
    });
    runner_ = std::thread([this] {
      outcome_ = app_->run([](shell::App& app) {
        shell::WindowOptions main;
        main.label = "main";
        return app.create_window(main).status();
      });
      finished_ = true;
    });
  }

  void TearDown() override {
    if (app_ && !finished_) {
      app_->request_exit(0);
    }
    if (runner_.joinable()) {
      runner_.join();
    }
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", app_->port());
    c.set_read_timeout(std::chrono::seconds(10));
    return c;
  }
  // Answers every "hold" invocation so far with {"released": true}; how many.
  size_t release_held() {
    std::vector<shell::Reply> held;
    {
      std::lock_guard lock(m_);
      held.swap(held_);
    }
    for (auto& r : held) {
      r.ok(nlohmann::json{{"released", true}});
    }
    return held.size();
  }
  size_t held_count() {
    std::lock_guard lock(m_);
    return held_.size();
  }

  httplib::Headers bearer() const { return {{"Authorization", "Bearer " + app_->token()}}; }

  nlohmann::json invoke(const nlohmann::json& body, int expect_status = 200) {
    auto c = client();
    auto res = c.Post("/ipc/invoke", bearer(), body.dump(), "application/json");
    EXPECT_TRUE(res);
    if (!res) {
      return nullptr;
    }
    EXPECT_EQ(res->status, expect_status) << res->body;
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    return nlohmann::json::parse(res->body);
  }

  shelltest::FixtureUi ui_;
  std::unique_ptr<shell::LoopbackApp> app_;
  std::thread runner_;
  std::atomic<bool> finished_{false};
  shell::RunOutcome outcome_;
  std::mutex m_;
  std::vector<std::string> lines_;
  std::vector<shell::Reply> held_;
};

}  // namespace shelltest
