// TlsStandIn: an https server on 127.0.0.1 that speaks only the TLS version it is
// given (Debian's `openssl s_server` with "-tls1", "-tls1_1", "-tls1_2", …, its
// security level lowered so the old versions are offered at all), with a
// self-signed certificate made for it. No client trusts that certificate, so a
// handshake that gets as far as checking it fails there.
//
// One owner; the server ends with the object (or with the test process).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace testsupport {

class TlsStandIn {
 public:
  explicit TlsStandIn(const std::string& version_flag) {
    const std::string key = (dir_ / "key.pem").string();
    const std::string cert = (dir_ / "cert.pem").string();
    const pid_t made = spawn(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
        -1);
    int status = 0;
    if (made <= 0 || ::waitpid(made, &status, 0) != made || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = spawn({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key,
                  version_flag, "-cipher", "DEFAULT@SECLEVEL=0", "-www"},
                 out[1]);
    ::close(out[1]);
    // It names its port once it listens: "ACCEPT 127.0.0.1:<port>".
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) {
        continue;
      }
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof(buf));
      if (n <= 0) {
        break;
      }
      said.append(buf, static_cast<size_t>(n));
      const auto at = said.find("ACCEPT 127.0.0.1:");
      const auto end = at == std::string::npos ? at : said.find('\n', at);
      if (end != std::string::npos) {
        port_ = std::stoi(said.substr(at + 17, end - at - 17));
      }
    }
    ::close(out[0]);
  }

  ~TlsStandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  TlsStandIn(const TlsStandIn&) = delete;
  TlsStandIn& operator=(const TlsStandIn&) = delete;

  // False when openssl could not be started or never listened.
  bool listening() const { return port_ != 0; }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  // Its standard output to `out` (none: /dev/null), its errors to /dev/null.
  static pid_t spawn(std::vector<std::string> args, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (out >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }

  ScratchDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
