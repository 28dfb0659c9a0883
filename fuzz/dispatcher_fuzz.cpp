// Feeds arbitrary invoke bodies ({"cmd": …, "args": …}, as a page sends them) to
// the real command table of a started application on the shell's test double,
// with its store in a private temporary folder. Every call must be answered, as
// a value or an error text, and nothing may crash, whatever the arguments are.
//
// Commands that start other programs, leave the process or reach the network
// are not called: their argument decoding is the same shared code.
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "brimcast/api/bounded_json.h"
#include "lib.h"
#include "runtime.h"
#include "shell/testing/test_app.h"

namespace {

bool callable(std::string_view cmd) {
  constexpr std::array<std::string_view, 9> kSkipped = {
      "open_",  "reveal", "request_accessibility", "quit", "export", "withdraw", "founder",
      "update", "restart"};
  for (auto part : kSkipped) {
    if (cmd.find(part) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

struct Instance {
  Instance() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brimcast-fuzz-XXXXXX").string();
    home = mkdtemp(tmpl.data());
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
      auto dir = home / name;
      std::filesystem::create_directories(dir);
      setenv(name, dir.c_str(), 1);
    }
    unsetenv("DISPLAY");
    app = std::make_unique<shell::testing::TestApp>(brimcast::make_shell_config({}));
    brimcast::wire(*app, nullptr, [this](std::function<void()> task) { runtime.spawn(task); });
    auto status = brimcast::setup(*app, runtime);
    if (!status) {
      std::abort();
    }
  }
  ~Instance() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  std::filesystem::path home;
  brimcast::Runtime runtime;
  std::unique_ptr<shell::testing::TestApp> app;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Instance* instance = new Instance();  // lives for the run, like the process
  // Read as the shells read a page's message, so a deep argument reaches the
  // dispatcher left out under its key.
  auto read = api::json::read_bounded<nlohmann::json>(
      std::string_view(reinterpret_cast<const char*>(data), size), api::json::kInvocationBounds);
  if (!read || !read->is_object()) {
    return 0;
  }
  const nlohmann::json& body = *read;
  auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) {
    return 0;
  }
  auto name = cmd->get<std::string>();
  if (!callable(name)) {
    return 0;
  }
  auto args = body.value("args", nlohmann::json::object());
  if (args.is_null()) {
    args = nlohmann::json::object();
  }
  // Bounded work per input: seeding a million minutes is a valid call but no
  // finding.
  if (name == "seed_feature_minutes" && args.is_object() && args.contains("count") &&
      args["count"].is_number() && args["count"].get<double>() > 500) {
    return 0;
  }
  auto given_label = body.find("label");
  auto label = given_label != body.end() && given_label->is_string()
                   ? given_label->get<std::string>()
                   : std::string("main");
  auto reply = instance->app->invoke(name, args, label, std::chrono::seconds(30));
  if (!reply.ok && reply.error == "no reply within timeout") {
    std::abort();
  }
  return 0;
}
