// RunningApp: the built brimcast binary (or another program) started as a child
// process for a test, with its standard output read by line or to its end; the
// destructor ends and reaps it.
//
// One owner, one thread.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace apptest {

namespace fs = std::filesystem;

// BRIMCAST_BINARY_DIR names the build tree; without it the binary is found beside
// this test program's own tree (build/<preset>/tests/app_tests).
inline fs::path brimcast_binary() {
  if (const char* dir = std::getenv("BRIMCAST_BINARY_DIR"); dir && *dir) {
    return fs::path(dir) / "src" / "brimcast";
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "src" / "brimcast";
}

// The port and token of the loopback back end's start line
// "Brimcast UI: http://127.0.0.1:<port>/?token=<token>"; none for any other line.
struct StartLine {
  int port = 0;
  std::string token;
};
inline std::optional<StartLine> parse_start_line(const std::string& line) {
  static const std::regex kLine(
      R"(^Brimcast UI: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$)");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) {
    return std::nullopt;
  }
  return StartLine{std::stoi(m[1]), m[2]};
}

// One command through the loopback back end's invoke route, sent as the page
// sends it: the reply object {"ok": …, "value" | "error": …}, or
// {"ok": false, "error": "no answer: …"} when none came.
inline nlohmann::json invoke_loopback(const StartLine& app, const std::string& cmd,
                                      nlohmann::json args = nlohmann::json::object()) {
  httplib::Client c("127.0.0.1", app.port);
  c.set_read_timeout(90, 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(app.port);
  nlohmann::json body = {{"cmd", cmd}, {"args", std::move(args)}, {"label", "main"}};
  auto res = c.Post("/ipc/invoke", {{"Authorization", "Bearer " + app.token}, {"Origin", origin}},
                    body.dump(), "application/json");
  if (!res) {
    return nlohmann::json{{"ok", false},
                          {"error", "no answer: " + httplib::to_string(res.error())}};
  }
  return nlohmann::json::parse(res->body, nullptr, false);
}

// The running binary: its stdout is read until the start line arrives.
class RunningApp {
 public:
  // `extra_env` entries ("NAME=value") replace those of the test's environment;
  // DISPLAY and WAYLAND_DISPLAY are dropped unless given there. Standard error goes
  // to `stderr_path` when one is given.
  explicit RunningApp(std::vector<std::string> extra_args, std::vector<std::string> extra_env = {},
                      const fs::path& stderr_path = {})
      : RunningApp(brimcast_binary(), std::move(extra_args), std::move(extra_env), stderr_path) {}

  // Any program (an installed copy of the binary, a checker) started the same way.
  RunningApp(const fs::path& program, std::vector<std::string> extra_args,
             std::vector<std::string> extra_env, const fs::path& stderr_path) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
      return;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0)
        continue;
      const std::string name = kv.substr(0, kv.find('='));
      bool replaced = false;
      for (const auto& x : extra_env)
        replaced |= x.rfind(name + "=", 0) == 0;
      if (!replaced)
        env_text.push_back(kv);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (!stderr_path.empty()) {
      posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    out_fd_ = out[0];
    if (rc != 0)
      pid_ = -1;
  }

  ~RunningApp() {
    if (pid_ > 0 && !wait_exit(std::chrono::milliseconds(0))) {
      kill(pid_, SIGTERM);
      if (!wait_exit(std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(5));
      }
    }
    if (out_fd_ >= 0)
      close(out_fd_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The first line of standard output, or "" after the timeout.
  std::string read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buffer_.find('\n') == std::string::npos) {
      if (!read_more(deadline))
        return "";
    }
    const auto nl = buffer_.find('\n');
    std::string line = buffer_.substr(0, nl);
    buffer_.erase(0, nl + 1);
    return line;
  }

  // Everything the process writes to standard output until it closes it, or what
  // came before the timeout.
  std::string read_to_end(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (read_more(deadline)) {
    }
    return std::exchange(buffer_, std::string());
  }

  // True once the process has ended within the timeout; exit_status() then holds it.
  bool wait_exit(std::chrono::milliseconds timeout) {
    if (exited_)
      return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        status_ = status;
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int exit_status() const { return status_; }

 private:
  // Appends what standard output has to the buffer; false at its end or after the
  // deadline.
  bool read_more(std::chrono::steady_clock::time_point deadline) {
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      pollfd p{out_fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char buf[512];
      const ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n <= 0)
        return false;
      buffer_.append(buf, static_cast<size_t>(n));
      return true;
    }
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  bool exited_ = false;
  int status_ = 0;
};

// A program run to its end: how it ended and what it wrote to standard output.
struct Finished {
  bool exited = false;
  int status = -1;
  std::string out;
  bool ok() const { return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

inline Finished run_to_end(const fs::path& program, std::vector<std::string> args,
                           std::vector<std::string> extra_env = {},
                           const fs::path& stderr_path = {},
                           std::chrono::milliseconds timeout = std::chrono::minutes(4)) {
  RunningApp p(program, std::move(args), std::move(extra_env), stderr_path);
  Finished f;
  if (!p.started())
    return f;
  f.out = p.read_to_end(timeout);
  f.exited = p.wait_exit(std::chrono::seconds(60));
  f.status = p.exit_status();
  return f;
}

}  // namespace apptest
