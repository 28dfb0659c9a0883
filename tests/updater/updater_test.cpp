// The updater against a loopback feed: packages signed by the minisign tool
// with a throwaway key, a stand-in for the installed program, and the
// restart that starts what was installed.
#include "shell/updater.h"

#include <sys/wait.h>
#include <unistd.h>

#include "shell/backends.h"
#include "shell/fixture_ui.h"
#include "shell/testing/test_app.h"
#include "support/scratch_dir.h"
#include "update_fixture.h"

namespace {

using namespace updatetest;
using std::chrono::milliseconds;

constexpr const char* kFeedPath = "/v1/desktop-updates/linux/x86_64/0.1.1";
// The stand-in program: records the arguments it was started with beside itself.
constexpr const char* kNewProgram = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
constexpr const char* kOldProgram = "#!/bin/sh\necho the running version\n";

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    key = Key::make(dir.path(), "release");
    fs::create_directories(dir / "served");
    package = dir / "served" / "package";
    write_file(package, kNewProgram);
    install_path = dir / "app" / "brimcast";
    fs::create_directories(install_path.parent_path());
    write_file(install_path, kOldProgram, fs::perms(0755));
    original_sha = sha256_of(install_path);

    server.raw().Get(kFeedPath, [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu);
      if (feed.empty()) {
        res.status = 204;
        return;
      }
      res.set_content(feed, "application/json");
    });
    server.raw().Get("/package", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(read_file(package), "application/octet-stream");
    });
    // Announces the whole package, sends half of it and hangs up.
    server.raw().Get("/truncated", [this](const httplib::Request&, httplib::Response& res) {
      const std::string bytes = read_file(package);
      res.set_content_provider(bytes.size(), "application/octet-stream",
                               [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0)
                                   return false;
                                 sink.write(bytes.data(), bytes.size() / 2);
                                 return true;
                               });
    });

    options.config.endpoints = {server.origin() +
                                "/v1/desktop-updates/{{target}}/{{arch}}/{{current_version}}"};
    options.config.pubkey = key.pub_base64();
    options.current_version = "0.1.1";
    options.install_path = install_path;
    options.connect_timeout = std::chrono::seconds(10);
  }

  void offer(const std::string& version, const std::string& url, const std::string& signature) {
    nlohmann::json j = {{"version", version},
                        {"notes", "Steadier gauge."},
                        {"pub_date", "2026-12-01T09:00:00Z"},
                        {"url", server.origin() + url},
                        {"signature", base64(signature)}};
    std::lock_guard lock(mu);
    feed = j.dump();
  }

  // Check, download and install; the first failure's text, or "" when installed.
  std::string update() {
    auto found = shell::check_for_update(options, milliseconds(30'000));
    if (!found)
      return found.error();
    if (!*found)
      return "no update";
    auto staged = shell::download_update(
        options, **found, [](const shell::DownloadEvent&) {}, milliseconds(60'000));
    if (!staged)
      return staged.error();
    shell::Status s = staged->install();
    return s ? "" : s.message();
  }

  bool staged_files_left() const {
    for (const auto& e : fs::directory_iterator(install_path.parent_path())) {
      if (e.path().filename().string().find(".update-") != std::string::npos)
        return true;
    }
    return false;
  }

  testsupport::ScratchDir dir;
  Server server;
  std::mutex mu;
  std::string feed;  // empty: 204
  Key key;
  fs::path package, install_path;
  std::string original_sha;
  shell::UpdaterOptions options;
};

TEST_F(UpdaterTest, NoContentMeansNoUpdate) {
  auto found = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_FALSE(found->has_value());
}

TEST_F(UpdaterTest, InstallsANewerSignedPackageWithProgress) {
  offer("0.2.0", "/package", key.sign(package, "brimcast 0.2.0"));
  auto found = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "0.2.0");
  EXPECT_EQ((*found)->current_version, "0.1.1");
  EXPECT_EQ((*found)->notes, "Steadier gauge.");

  std::vector<shell::DownloadEvent> events;
  auto staged = shell::download_update(
      options, **found, [&](const shell::DownloadEvent& e) { events.push_back(e); },
      milliseconds(60'000));
  ASSERT_TRUE(staged.has_value()) << staged.error();
  // Nothing is installed before install().
  EXPECT_EQ(sha256_of(install_path), original_sha);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().kind, shell::DownloadEvent::Kind::Started);
  EXPECT_EQ(events.front().content_length, fs::file_size(package));
  EXPECT_EQ(events.back().kind, shell::DownloadEvent::Kind::Finished);
  std::uint64_t received = 0;
  for (const auto& e : events)
    received += e.chunk_length;
  EXPECT_EQ(received, fs::file_size(package));

  ASSERT_TRUE(staged->install());
  EXPECT_EQ(sha256_of(install_path), sha256_of(package));
  EXPECT_EQ(fs::status(install_path).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(staged_files_left());
}

TEST_F(UpdaterTest, RefusedOffersLeaveTheInstalledProgramUntouched) {
  Key other = Key::make(dir.path(), "other");
  write_file(dir / "served" / "decoy", "#!/bin/sh\necho something else\n");
  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"signature of another file",
       [&] { offer("0.2.0", "/package", key.sign(dir / "served" / "decoy")); },
       "the update signature does not match the downloaded package"},
      {"signed with another key", [&] { offer("0.2.0", "/package", other.sign(package)); },
       "not with the update key"},
      {"truncated download", [&] { offer("0.2.0", "/truncated", key.sign(package)); },
       "the update download failed"},
      {"same version", [&] { offer("0.1.1", "/package", key.sign(package)); },
       "the offered version 0.1.1 is not newer than the running version 0.1.1"},
      {"older version", [&] { offer("0.1.0", "/package", key.sign(package)); },
       "the offered version 0.1.0 is not newer than the running version 0.1.1"},
      {"not a version", [&] { offer("soon", "/package", key.sign(package)); },
       "\"soon\" is not a semantic version"},
      {"plain http to another host",
       [&] {
         offer("0.2.0", "/package", key.sign(package));
         std::lock_guard lock(mu);
         auto j = nlohmann::json::parse(feed);
         j["url"] = "http://example.invalid/package";
         feed = j.dump();
       },
       "refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    const std::string error = update();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(sha256_of(install_path), original_sha);
    EXPECT_FALSE(staged_files_left());
  }
}

TEST_F(UpdaterTest, FeedFailuresAreErrorTexts) {
  server.raw().Get("/v1/desktop-updates/linux/x86_64/0.0.9",
                   [](const httplib::Request&, httplib::Response& res) {
                     res.status = 503;
                     res.set_content("maintenance", "text/plain");
                   });
  options.current_version = "0.0.9";
  auto down = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error(), "update feed HTTP 503 Service Unavailable: maintenance");

  options.current_version = "0.1.1";
  {
    std::lock_guard lock(mu);
    feed = R"({"version": "0.2.0"})";
  }
  auto partial = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error(), "the update feed's answer has no \"url\"");

  // A host that refuses connections (as the ci preset's update host does).
  options.config.endpoints = {"http://127.0.0.1:9/v1/desktop-updates/{{target}}"};
  EXPECT_FALSE(shell::check_for_update(options, milliseconds(30'000)).has_value());
}

// The pages' commands: check, download with progress to the calling window,
// install over the app's install path.
TEST_F(UpdaterTest, PluginCommandsDriveTheWholeFlow) {
  offer("0.2.0", "/package", key.sign(package));
  shell::ShellConfig config;
  config.version = "0.1.1";
  config.updater = options.config;
  config.install_path = install_path;
  config.permitted_commands = {"plugin:updater|check", "plugin:updater|download",
                               "plugin:updater|install"};
  shell::testing::TestApp app(config);
  shell::install_updater_plugin(app);

  auto checked =
      app.invoke("plugin:updater|check", {{"timeout", 30000}}, "main", std::chrono::seconds(60));
  ASSERT_TRUE(checked.ok) << checked.error;
  EXPECT_EQ(checked.value["version"], "0.2.0");
  EXPECT_EQ(checked.value["currentVersion"], "0.1.1");
  EXPECT_EQ(checked.value["body"], "Steadier gauge.");
  const auto rid = checked.value["rid"];

  auto early =
      app.invoke("plugin:updater|install", {{"rid", rid}}, "main", std::chrono::seconds(60));
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.error, "the update has not been downloaded");

  auto downloaded = app.invoke("plugin:updater|download", {{"rid", rid}, {"timeout", 60000}},
                               "main", std::chrono::seconds(60));
  ASSERT_TRUE(downloaded.ok) << downloaded.error;
  std::vector<std::string> kinds;
  for (const auto& e : app.events()) {
    if (e.name == shell::kDownloadProgressEvent) {
      EXPECT_EQ(e.target, "main");
      EXPECT_EQ(e.payload["rid"], rid);
      kinds.push_back(e.payload["event"]);
    }
  }
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "Started");
  EXPECT_EQ(kinds.back(), "Finished");
  EXPECT_EQ(sha256_of(install_path), original_sha);

  auto installed =
      app.invoke("plugin:updater|install", {{"rid", rid}}, "main", std::chrono::seconds(60));
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(sha256_of(install_path), sha256_of(package));

  auto stale =
      app.invoke("plugin:updater|download", {{"rid", rid}}, "main", std::chrono::seconds(60));
  EXPECT_FALSE(stale.ok);
}

// After an update the restart starts the installed program with the app's
// arguments, once the loop-end hooks (the orderly shutdown) have run.
TEST_F(UpdaterTest, RestartStartsTheInstalledProgramAfterTheShutdownHooks) {
  offer("0.2.0", "/package", key.sign(package));
  ASSERT_EQ(update(), "");
  const fs::path marker = dir / "shutdown-ran";

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    shelltest::FixtureUi ui;
    shell::ShellConfig config = ui.config();
    config.install_path = install_path;
    config.argv = {install_path.string(), "--backend=loopback", "two words"};
    shell::LoopbackOptions quiet;
    quiet.announce = [](const std::string&) {};
    auto app = shell::make_loopback_app(config, quiet);
    if (!app)
      ::_exit(3);
    (*app)->on_loop_end([&] { write_file(marker, "stopped"); });
    (void)(*app)->run([](shell::App& a) {
      a.post_to_main([&a] { a.request_restart(); });
      return shell::Status::ok();
    });
    ::_exit(4);  // only reached when the exec failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(marker), "stopped");
  EXPECT_EQ(read_file(install_path.string() + ".args"), "--backend=loopback\ntwo words\n");
}

}  // namespace
