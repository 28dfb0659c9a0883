// The updater against a loopback feed: packages signed by the minisign tool
// with a throwaway key, a real program of this machine standing in for the
// installed one, and the restart that starts what was installed (or, when that
// cannot start, what it replaced).
#include "shell/updater.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/backends.h"
#include "shell/fixture_ui.h"
#include "shell/process.h"
#include "shell/progress_pacer.h"
#include "shell/testing/test_app.h"
#include "support/scratch_dir.h"
#include "support/spawn.h"
#include "update_fixture.h"

namespace {

using namespace updatetest;
using std::chrono::milliseconds;

constexpr const char* kFeedPath = "/v1/desktop-updates/linux/x86_64/0.1.1";
constexpr std::uint64_t kTiB = 1ull << 40;

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    key = Key::make(dir.path(), "release");
    fs::create_directories(dir / "served");
    package = dir / "served" / "package";
    new_program = stand_in_program("\nbrimcast 0.2.0\n");
    write_file(package, new_program);
    install_path = dir / "app" / "brimcast";
    fs::create_directories(install_path.parent_path());
    write_file(install_path, stand_in_program("\nbrimcast 0.1.1\n"), fs::perms(0755));
    original_sha = sha256_of(install_path);

    auto count = [this](const std::string& path) {
      std::lock_guard lock(mu);
      ++downloads[path];
    };
    server.raw().Get(kFeedPath, [this](const httplib::Request&, httplib::Response& res) {
      ++feed_requests;
      std::lock_guard lock(mu);
      if (feed.empty()) {
        res.status = 204;
        return;
      }
      res.set_content(feed, "application/json");
    });
    server.raw().Get("/package", [this, count](const httplib::Request&, httplib::Response& res) {
      count("/package");
      res.set_content(read_file(package), "application/octet-stream");
    });
    // Announces the whole package, sends half of it and hangs up.
    server.raw().Get("/truncated", [this, count](const httplib::Request&, httplib::Response& res) {
      count("/truncated");
      const std::string bytes = read_file(package);
      res.set_content_provider(bytes.size(), "application/octet-stream",
                               [bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0)
                                   return false;
                                 sink.write(bytes.data(), bytes.size() / 2);
                                 return true;
                               });
    });
    // Announces `announced` bytes and sends zeros for as long as it is read.
    auto announce = [count](const std::string& path, std::function<std::uint64_t()> announced) {
      return [count, path, announced](const httplib::Request&, httplib::Response& res) {
        count(path);
        res.set_content_provider(static_cast<size_t>(announced()), "application/octet-stream",
                                 [](size_t, size_t length, httplib::DataSink& sink) {
                                   const std::string zeros(std::min<size_t>(length, 64 * 1024),
                                                           '\0');
                                   return sink.write(zeros.data(), zeros.size());
                                 });
      };
    };
    server.raw().Get("/huge", announce("/huge", [] { return kTiB; }));
    // More than the install folder's file system has room for.
    server.raw().Get("/roomy", announce("/roomy", [this] { return free_bytes() + kTiB; }));
    // No length, no end.
    server.raw().Get("/endless", [count](const httplib::Request&, httplib::Response& res) {
      count("/endless");
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t, httplib::DataSink& sink) {
                                         const std::string chunk(64 * 1024, 'x');
                                         return sink.write(chunk.data(), chunk.size());
                                       });
    });
    // Announces 100 bytes, then sends the whole package in chunks.
    server.raw().Get("/longer", [this, count](const httplib::Request&, httplib::Response& res) {
      count("/longer");
      const std::string bytes = read_file(package);
      res.set_header("Content-Length", "100");
      res.set_chunked_content_provider(
          "application/octet-stream", [bytes](size_t offset, httplib::DataSink& sink) {
            if (offset >= bytes.size()) {
              sink.done();
              return true;
            }
            const size_t n = std::min<size_t>(4096, bytes.size() - offset);
            return sink.write(bytes.data() + offset, n);
          });
    });

    options.config.endpoints = {server.origin() +
                                "/v1/desktop-updates/{{target}}/{{arch}}/{{current_version}}"};
    options.config.pubkey = key.pub_base64();
    options.config.package_name = "brimcast";
    options.current_version = "0.1.1";
    options.install_path = install_path;
    options.connect_timeout = std::chrono::seconds(10);
    options.schemes = shell::http::Schemes::kHttpsOrLoopbackHttp;
  }

  std::uint64_t free_bytes() const {
    struct statvfs fs {};
    EXPECT_EQ(::statvfs(install_path.parent_path().c_str(), &fs), 0);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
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

  int staged_files_left() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(install_path.parent_path())) {
      if (e.path().filename().string().find(".update-") != std::string::npos)
        ++n;
    }
    return n;
  }
  int download_count() {
    std::lock_guard lock(mu);
    int n = 0;
    for (const auto& [path, hits] : downloads)
      n += hits;
    return n;
  }
  fs::perms mode_of(const fs::path& p) const { return fs::status(p).permissions(); }
  fs::path previous() const { return install_path.parent_path() / ".brimcast.previous"; }

  testsupport::ScratchDir dir;
  Server server;
  std::mutex mu;
  std::string feed;  // empty: 204
  std::map<std::string, int> downloads;
  std::atomic<int> feed_requests{0};
  Key key;
  fs::path package, install_path;
  std::string new_program, original_sha;
  shell::UpdaterOptions options;
};

// Nothing newer on offer is no update, never an error: a feed that lags (or
// steps back) shows the user nothing, and nothing is downloaded.
TEST_F(UpdaterTest, AnOfferThatIsNotNewerIsNoUpdate) {
  struct Case {
    const char* name;
    std::function<void()> serve;
  };
  const Case cases[] = {
      {"no content",
       [&] {
         std::lock_guard lock(mu);
         feed.clear();
       }},
      {"same version", [&] { offer("0.1.1", "/package", key.sign(package, "0.1.1")); }},
      {"older version", [&] { offer("0.1.0", "/package", key.sign(package, "0.1.0")); }},
      {"older version at an address that is refused",
       [&] {
         offer("0.0.9", "/package", key.sign(package, "0.0.9"));
         std::lock_guard lock(mu);
         auto j = nlohmann::json::parse(feed);
         j["url"] = "http://example.invalid/package";
         feed = j.dump();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    auto found = shell::check_for_update(options, milliseconds(30'000));
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_FALSE(found->has_value());
  }
  EXPECT_EQ(download_count(), 0);
  EXPECT_EQ(sha256_of(install_path), original_sha);

  // The pages' check answers null, as for no update at all.
  shell::ShellConfig config;
  config.version = "0.1.1";
  config.updater = options.config;
  config.install_path = install_path;
  config.permitted_commands = {"plugin:updater|check"};
  shell::testing::TestApp app(config);
  shell::install_updater_plugin(app);
  offer("0.1.1", "/package", key.sign(package, "0.1.1"));
  auto checked =
      app.invoke("plugin:updater|check", {{"timeout", 30000}}, "main", std::chrono::seconds(60));
  ASSERT_TRUE(checked.ok) << checked.error;
  EXPECT_TRUE(checked.value.is_null()) << checked.value.dump();
}

TEST_F(UpdaterTest, InstallsANewerSignedPackageWithProgressAndKeepsThePreviousProgram) {
  offer("0.2.0", "/package", key.sign(package));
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
  EXPECT_EQ(mode_of(install_path) & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(staged_files_left(), 0);
  // The replaced program stays beside it under a hidden name, bytes and mode
  // as they were.
  EXPECT_EQ(sha256_of(previous()), original_sha);
  EXPECT_EQ(mode_of(previous()), fs::perms(0755));
}

TEST_F(UpdaterTest, RefusedOffersLeaveTheInstalledProgramUntouched) {
  Key other = Key::make(dir.path(), "other");
  const fs::path decoy = dir / "served" / "decoy";
  write_file(decoy, stand_in_program("\nsomething else\n"));
  // A genuine earlier release, signed as what it is.
  const fs::path old_release = dir / "served" / "old-release";
  write_file(old_release, stand_in_program("\nbrimcast 0.1.0\n"));
  const std::string old_signature = key.sign(old_release, "0.1.0");
  // Serves `bytes` as the package, signed as the offered release.
  auto serve_signed = [&](const std::string& bytes) {
    write_file(package, bytes);
    offer("0.2.0", "/package", key.sign(package));
  };
  auto serve_at = [&](const std::string& path) { offer("0.2.0", path, key.sign(package)); };
  const std::uint64_t default_ceiling = options.max_package_bytes;

  struct Case {
    const char* name;
    std::function<void()> serve;
    std::string error;
    bool downloads;  // whether the package is asked for at all
  };
  const std::vector<Case> cases = {
      {"an old release replayed under a newer number",
       [&] {
         write_file(package, read_file(old_release));
         offer("0.2.0", "/package", old_signature);
       },
       "the update is signed as brimcast 0.1.0 linux x86_64, not as brimcast 0.2.0 linux x86_64",
       false},
      {"signed for another target",
       [&] {
         offer("0.2.0", "/package", key.sign_with_comment(package, "brimcast 0.2.0 mac x86_64"));
       },
       "the update is signed as brimcast 0.2.0 mac x86_64, not as brimcast 0.2.0 linux x86_64",
       false},
      {"signed for another arch",
       [&] {
         offer("0.2.0", "/package", key.sign_with_comment(package, "brimcast 0.2.0 linux aarch64"));
       },
       "the update is signed as brimcast 0.2.0 linux aarch64, not as brimcast 0.2.0 linux x86_64",
       false},
      {"signed without naming a release",
       [&] { offer("0.2.0", "/package", key.sign_with_comment(package, "timestamp:1 file:pkg")); },
       "the update is signed as timestamp:1 file:pkg, not as brimcast 0.2.0 linux x86_64", false},
      {"a legacy signature of the whole file",
       [&] {
         offer("0.2.0", "/package",
               key.sign_with_comment(package, release_comment("0.2.0"), /*legacy=*/true));
       },
       "the update signature uses an unsupported algorithm", false},
      {"signed with another key", [&] { offer("0.2.0", "/package", other.sign(package)); },
       "not with the update key", false},
      {"signature of another file", [&] { offer("0.2.0", "/package", key.sign(decoy)); },
       "the update signature does not match the downloaded package", true},
      {"truncated download", [&] { serve_at("/truncated"); }, "the update download failed", true},
      {"an announced length above the ceiling", [&] { serve_at("/huge"); },
       "the update download failed: response body of 1099511627776 bytes announced, larger than "
       "536870912 bytes",
       true},
      {"an announced length the disk has no room for",
       [&] {
         options.max_package_bytes = 1ull << 62;
         serve_at("/roomy");
       },
       "not enough free space in " + install_path.parent_path().string() + " for the update", true},
      {"an endless body",
       [&] {
         options.max_package_bytes = 1024 * 1024;
         serve_at("/endless");
       },
       "the update download failed: response body larger than 1048576 bytes", true},
      {"a body longer than announced", [&] { serve_at("/longer"); },
       "the update download failed: response body longer than its announced 100 bytes", true},
      {"a signed script", [&] { serve_signed("#!/bin/sh\necho not a program\n"); },
       "the update is not a program for this machine: not an ELF file", true},
      {"a signed program for another processor",
       [&] {
         serve_signed(with_elf_field(new_program, &Elf64_Ehdr::e_machine, Elf64_Half{EM_AARCH64}));
       },
       "the update is not a program for this machine: built for ELF machine 183, not x86-64", true},
      {"a signed 32-bit program",
       [&] { serve_signed(with_elf_ident(new_program, EI_CLASS, ELFCLASS32)); },
       "the update is not a program for this machine: not a 64-bit ELF file", true},
      {"a signed big-endian program",
       [&] { serve_signed(with_elf_ident(new_program, EI_DATA, ELFDATA2MSB)); },
       "the update is not a program for this machine: not a little-endian ELF file", true},
      {"a signed object file",
       [&] { serve_signed(with_elf_field(new_program, &Elf64_Ehdr::e_type, Elf64_Half{ET_REL})); },
       "the update is not a program for this machine: ELF type 1 is not an executable", true},
      {"not a version", [&] { offer("soon", "/package", key.sign(package, "soon")); },
       "\"soon\" is not a semantic version", false},
      {"a long trusted comment",
       [&] { offer("0.2.0", "/package", key.sign_with_comment(package, std::string(400, 'w'))); },
       "the update is signed as " + std::string(299, 'w') + "\u2026, not as brimcast 0.2.0 linux",
       false},
      {"a folder where the previous program goes",
       [&] {
         fs::create_directory(previous());
         offer("0.2.0", "/package", key.sign(package));
       },
       "could not keep the previous program as " + previous().string() + ": Is a directory", false},
      {"plain http to another host",
       [&] {
         offer("0.2.0", "/package", key.sign(package));
         std::lock_guard lock(mu);
         auto j = nlohmann::json::parse(feed);
         j["url"] = "http://example.invalid/package";
         feed = j.dump();
       },
       "the update package address is refused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(package, new_program);
    options.max_package_bytes = default_ceiling;
    fs::remove(previous());  // a folder a case put there
    c.serve();
    const int before = download_count();
    const std::string error = update();
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(download_count() > before, c.downloads);
    EXPECT_EQ(sha256_of(install_path), original_sha);
    EXPECT_EQ(mode_of(install_path), fs::perms(0755));
    EXPECT_EQ(staged_files_left(), 0);
    EXPECT_FALSE(fs::is_regular_file(previous()));
  }
}

// The installed program has the permissions of the one it replaced.
TEST_F(UpdaterTest, TheInstalledProgramKeepsThePreviousMode) {
  offer("0.2.0", "/package", key.sign(package));
  for (const fs::perms mode : {fs::perms(0750), fs::perms(0700), fs::perms(0755)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    write_file(install_path, stand_in_program("\nbrimcast 0.1.1\n"), mode);
    ASSERT_EQ(update(), "");
    EXPECT_EQ(sha256_of(install_path), sha256_of(package));
    EXPECT_EQ(mode_of(install_path), mode);
  }
}

// However the package server cuts its body, the page gets a paced progress: at
// most one report per whole percent (or 64 KiB without a length) besides the
// start and the end, and the reported lengths add up to the package.
TEST_F(UpdaterTest, ProgressOfAPackageSentByteByByteIsPaced) {
  const std::uint64_t size = fs::file_size(package);
  server.raw().Get("/bytewise", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string bytes = read_file(package);
    auto one_byte = [bytes](size_t offset, httplib::DataSink& sink) {
      if (offset >= bytes.size()) {
        sink.done();
        return true;
      }
      return sink.write(bytes.data() + offset, 1);
    };
    if (req.has_param("announced")) {
      res.set_content_provider(bytes.size(), "application/octet-stream",
                               [one_byte](size_t offset, size_t, httplib::DataSink& sink) {
                                 return one_byte(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream", one_byte);
    }
  });
  struct Case {
    const char* query;
    std::uint64_t most_progress_events;
  };
  const Case cases[] = {
      {"?announced=1", 100},
      {"", size / shell::ProgressPacer::kUnannouncedStep + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    offer("0.2.0", std::string("/bytewise") + c.query, key.sign(package));
    auto found = shell::check_for_update(options, milliseconds(30'000));
    ASSERT_TRUE(found && *found);
    std::vector<shell::DownloadEvent::Kind> kinds;
    std::uint64_t sum = 0;
    auto staged = shell::download_update(
        options, **found,
        [&](const shell::DownloadEvent& e) {
          kinds.push_back(e.kind);
          sum += e.chunk_length;
        },
        milliseconds(120'000));
    ASSERT_TRUE(staged) << staged.error();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), shell::DownloadEvent::Kind::Started);
    EXPECT_EQ(kinds.back(), shell::DownloadEvent::Kind::Finished);
    EXPECT_LE(kinds.size() - 2, c.most_progress_events);
    EXPECT_EQ(sum, size);
  }
}

// A download of no announced length stops before the install folder's file
// system would have less than 64 MiB free, instead of filling it. The folder is a
// 96 MiB tmpfs in a mount namespace of a child process; without the rights for
// one the test is skipped.
TEST_F(UpdaterTest, AnUnannouncedDownloadLeavesSpaceFree) {
  const fs::path small = dir / "small";
  const fs::path outcome = dir / "outcome";
  fs::create_directories(small);
  options.max_package_bytes = 1ull << 30;
  offer("0.2.0", "/endless", key.sign(package));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=96m") != 0) {
      ::_exit(77);
    }
    options.install_path = small / "brimcast";
    write_file(options.install_path, new_program, fs::perms(0755));
    auto found = shell::check_for_update(options, milliseconds(30'000));
    if (!found || !*found)
      ::_exit(1);
    auto staged = shell::download_update(
        options, **found, [](const shell::DownloadEvent&) {}, milliseconds(120'000));
    write_file(outcome, staged ? std::string("downloaded") : staged.error());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "no mount namespace for the test";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string error = read_file(outcome);
  const std::string no_room = "not enough free space in " + small.string() + " for the update: ";
  const size_t at = error.find(no_room);
  ASSERT_NE(at, std::string::npos) << error;
  EXPECT_NE(error.find("64 MiB must stay free"), std::string::npos) << error;
  // Up to the line it took what there was: well over 16 of the 32 MiB above it.
  EXPECT_GT(std::stoull(error.substr(at + no_room.size())), 16ull << 20) << error;
}

// Unlike the cloud requests, the package download follows redirects (release
// files often live behind one), each hop under the scheme rule.
TEST_F(UpdaterTest, DownloadFollowsRedirectsWithinTheSchemeRule) {
  server.raw().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/package", 302);
  });
  server.raw().Get("/away", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://example.invalid/package", 302);
  });
  offer("0.2.0", "/away", key.sign(package));
  const std::string away = update();
  EXPECT_NE(away.find("plain http is allowed only to 127.0.0.1: http://example.invalid/package"),
            std::string::npos)
      << away;
  EXPECT_EQ(sha256_of(install_path), original_sha);
  EXPECT_EQ(staged_files_left(), 0);

  offer("0.2.0", "/moved", key.sign(package));
  ASSERT_EQ(update(), "");
  EXPECT_EQ(sha256_of(install_path), sha256_of(package));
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

  // A long answer reaches the message cut, its control characters as spaces.
  server.raw().Get("/v1/desktop-updates/linux/x86_64/0.0.8",
                   [](const httplib::Request&, httplib::Response& res) {
                     res.status = 502;
                     res.set_content("\x1b[2J" + std::string(4000, 'z'), "text/plain");
                   });
  options.current_version = "0.0.8";
  auto noisy = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_FALSE(noisy.has_value());
  EXPECT_EQ(noisy.error(),
            "update feed HTTP 502 Bad Gateway:  [2J" + std::string(295, 'z') + "\u2026");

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

// Under the rule of a shipped build the feed on plain http is never asked.
TEST_F(UpdaterTest, HttpsOnlyRuleRefusesAPlainHttpFeed) {
  offer("0.2.0", "/package", key.sign(package));
  options.schemes = shell::http::Schemes::kHttpsOnly;
  auto found = shell::check_for_update(options, milliseconds(30'000));
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "only https URLs are allowed: " + server.origin() + kFeedPath);
  EXPECT_EQ(feed_requests.load(), 0);
}

// The pages' commands: check, download with progress to the calling window,
// install over the app's install path; one downloaded package at a time.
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
  auto check = [&] {
    auto checked =
        app.invoke("plugin:updater|check", {{"timeout", 30000}}, "main", std::chrono::seconds(60));
    EXPECT_TRUE(checked.ok) << checked.error;
    return checked;
  };
  auto download = [&](const nlohmann::json& rid) {
    return app.invoke("plugin:updater|download", {{"rid", rid}, {"timeout", 60000}}, "main",
                      std::chrono::seconds(60));
  };

  auto checked = check();
  EXPECT_EQ(checked.value["version"], "0.2.0");
  EXPECT_EQ(checked.value["currentVersion"], "0.1.1");
  EXPECT_EQ(checked.value["body"], "Steadier gauge.");
  const auto first = checked.value["rid"];

  auto early =
      app.invoke("plugin:updater|install", {{"rid", first}}, "main", std::chrono::seconds(60));
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.error, "the update has not been downloaded");

  ASSERT_TRUE(download(first).ok);
  EXPECT_EQ(staged_files_left(), 1);
  // A later check and its download replace the package downloaded first.
  const auto rid = check().value["rid"];
  ASSERT_NE(rid, first);
  auto downloaded = download(rid);
  ASSERT_TRUE(downloaded.ok) << downloaded.error;
  EXPECT_EQ(staged_files_left(), 1);
  std::vector<std::string> kinds;
  for (const auto& e : app.events()) {
    if (e.name == shell::kDownloadProgressEvent && e.payload["rid"] == rid) {
      EXPECT_EQ(e.target, "main");
      kinds.push_back(e.payload["event"]);
    }
  }
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(kinds.front(), "Started");
  EXPECT_EQ(kinds.back(), "Finished");
  EXPECT_EQ(sha256_of(install_path), original_sha);
  auto gone =
      app.invoke("plugin:updater|install", {{"rid", first}}, "main", std::chrono::seconds(60));
  EXPECT_FALSE(gone.ok);

  auto installed =
      app.invoke("plugin:updater|install", {{"rid", rid}}, "main", std::chrono::seconds(60));
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(sha256_of(install_path), sha256_of(package));
  EXPECT_EQ(staged_files_left(), 0);

  auto stale =
      app.invoke("plugin:updater|download", {{"rid", rid}}, "main", std::chrono::seconds(60));
  EXPECT_FALSE(stale.ok);
}

constexpr const char* kChildInstallPath = "BRIMCAST_TEST_RESTART_CHILD_INSTALL_PATH";
constexpr const char* kChildMarker = "BRIMCAST_TEST_RESTART_CHILD_MARKER";

// The child of restart_in_child, in a process of its own: a loopback app on the
// install path that asks for a restart at once. `marker` is written by the app's
// loop-end hook (the orderly shutdown). A restart replaces the process; the exit
// codes below tell what went wrong otherwise.
TEST(RestartChild, RunsAnAppThatAsksForARestartAtOnce) {
  const char* install_path = std::getenv(kChildInstallPath);
  const char* marker = std::getenv(kChildMarker);
  if (install_path == nullptr || marker == nullptr)
    GTEST_SKIP() << "started by the restart tests in a process of its own";
  shelltest::FixtureUi ui;
  shell::ShellConfig config = ui.config();
  config.install_path = install_path;
  config.argv = {install_path, "--backend=loopback", "two words"};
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
  ::_exit(4);  // only reached when no program could be started
}

// Runs RestartChild in a new process of this test program (a fork of this one,
// with the threads of the servers and apps before it, could inherit a lock one of
// them held and hang) and returns its wait status.
int restart_in_child(const fs::path& install_path, const fs::path& marker) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildInstallPath) + "=" + install_path.string());
  env_text.push_back(std::string(kChildMarker) + "=" + marker.string());
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child =
      testsupport::spawn_with_env({self, "--gtest_filter=RestartChild.*"}, std::move(env_text));
  if (child < 0) {
    ADD_FAILURE() << "cannot start " << self;
    return -1;
  }
  int status = -1;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

// After an update the restart starts the installed program with the app's
// arguments, once the loop-end hooks (the orderly shutdown) have run.
TEST_F(UpdaterTest, RestartStartsTheInstalledProgramAfterTheShutdownHooks) {
  offer("0.2.0", "/package", key.sign(package));
  ASSERT_EQ(update(), "");
  const fs::path marker = dir / "shutdown-ran";
  const int status = restart_in_child(install_path, marker);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(marker), "stopped");
  EXPECT_EQ(read_file(install_path.string() + ".args"), "--backend=loopback\ntwo words\n");
  EXPECT_EQ(sha256_of(install_path), sha256_of(package));
}

// A signed x86-64 program that cannot be started here (its interpreter does not
// exist, so execve fails with ENOENT): the restart puts the previous program
// back at the install path and starts that instead.
TEST_F(UpdaterTest, RestartThatCannotStartTheUpdateGoesBackToThePreviousProgram) {
  write_file(package, with_missing_interpreter(new_program));
  offer("0.2.0", "/package", key.sign(package));
  ASSERT_EQ(update(), "");
  ASSERT_EQ(sha256_of(install_path), sha256_of(package));
  shell::Status direct = shell::exec_program(install_path, {install_path.string()});
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.message().find(std::strerror(ENOENT)), std::string::npos) << direct.message();

  const fs::path marker = dir / "shutdown-ran";
  const int status = restart_in_child(install_path, marker);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(marker), "stopped");
  // The previous program is back and is what ran.
  EXPECT_EQ(sha256_of(install_path), original_sha);
  EXPECT_EQ(mode_of(install_path), fs::perms(0755));
  EXPECT_EQ(read_file(install_path.string() + ".args"), "--backend=loopback\ntwo words\n");
  EXPECT_FALSE(fs::exists(previous()));
}

// What updates leave beside the install path goes; everything else stays.
TEST(UpdateLeftovers, OnlyThePreviousProgramAndStagedFilesAreRemoved) {
  testsupport::ScratchDir dir;
  const fs::path install_path = dir / "brimcast";
  struct Entry {
    std::string name;
    bool folder;
    bool removed;
  };
  const Entry entries[] = {
      {"brimcast", false, false},
      {".brimcast.previous", false, true},
      {".brimcast.update-Ab12Cd", false, true},
      {".brimcast.update-", false, false},
      {".brimcast.update-Ab12Cd7", false, false},
      {".brimcast.update-Xy98Zw", true, false},
      {".other.previous", false, false},
      {"brimcast.previous", false, false},
      {"notes.txt", false, false},
  };
  for (const auto& e : entries) {
    if (e.folder) {
      fs::create_directory(dir / e.name);
    } else {
      write_file(dir / e.name, "x");
    }
  }
  shell::remove_update_leftovers(install_path);
  for (const auto& e : entries) {
    EXPECT_EQ(!fs::exists(dir / e.name), e.removed) << e.name;
  }
}

}  // namespace
