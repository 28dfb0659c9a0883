#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace testsupport {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(5);
constexpr int kExecFailed = 127;

std::string read_tail(const std::string& path, size_t max_bytes = 2000) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (s.size() > max_bytes)
    s = "..." + s.substr(s.size() - max_bytes);
  return s;
}

// Waits for `pid` to end, up to `timeout`. True when it was reaped.
bool reap_within(pid_t pid, std::chrono::milliseconds timeout, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD))
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void terminate_and_reap(pid_t pid) {
  int status = 0;
  kill(pid, SIGTERM);
  if (reap_within(pid, kStopTimeout, &status))
    return;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

}  // namespace

util::Result<Xvfb, std::string> Xvfb::start(std::vector<std::string> extra_args) {
  return launch({}, std::move(extra_args));
}

util::Result<void, std::string> Xvfb::restart() {
  stop();
  auto again = launch(display_, extra_args_);
  if (!again) {
    return util::unexpected(again.error());
  }
  if (!log_path_.empty())
    unlink(log_path_.c_str());
  pid_ = std::exchange(again->pid_, -1);
  log_path_ = std::exchange(again->log_path_, std::string());
  return {};
}

util::Result<Xvfb, std::string> Xvfb::launch(const std::string& display,
                                             std::vector<std::string> extra_args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    return util::unexpected(std::string("Xvfb: pipe failed: ") + std::strerror(errno));
  }
  char log_template[] = "/tmp/brimcast-xvfb-XXXXXX";
  int log_fd = mkstemp(log_template);
  if (log_fd < 0) {
    close(fds[0]);
    close(fds[1]);
    return util::unexpected(std::string("Xvfb: cannot create a log file: ") + std::strerror(errno));
  }
  std::string log_path = log_template;

  // -noreset: by default the server resets each time its last client leaves, and
  // drops every connection still being set up then; with a test's probes, the
  // app and its helpers connecting and leaving at once, that refuses one now and
  // then ("cannot open display").
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                   "-screen",   "0",          "1280x1024x24",
                                   "-nolisten", "tcp",        "-noreset"};
  // A given display number is taken as it is; the server still reports it once ready.
  if (!display.empty())
    args.insert(args.begin() + 1, display);
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(fds[0]);
    close(fds[1]);
    close(log_fd);
    unlink(log_path.c_str());
    return util::unexpected(std::string("Xvfb: fork failed: ") + std::strerror(e));
  }
  if (pid == 0) {
    // The server goes with the test process if the test dies without cleaning up.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(1);
    int flags = fcntl(fds[1], F_GETFD);
    fcntl(fds[1], F_SETFD, flags & ~FD_CLOEXEC);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
    }
    dup2(log_fd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(kExecFailed);
  }
  close(fds[1]);
  close(log_fd);

  // The server writes its display number and a newline once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool done = false;
  while (!done) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;  // EOF: the server ended before it was ready
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        done = true;
        break;
      }
      number.push_back(buf[i]);
    }
  }
  close(fds[0]);

  if (done && !number.empty()) {
    return Xvfb(pid, ":" + number, log_path, std::move(extra_args));
  }

  int status = 0;
  std::string why;
  if (reap_within(pid, std::chrono::milliseconds(500), &status)) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) {
      why = "Xvfb could not be run (is the xvfb package installed? scripts/deps installs it)";
    } else if (WIFEXITED(status)) {
      why =
          "Xvfb exited with status " + std::to_string(WEXITSTATUS(status)) + " before it was ready";
    } else {
      why = "Xvfb ended by a signal before it was ready";
    }
  } else {
    terminate_and_reap(pid);
    why = "Xvfb did not report a display within " + std::to_string(kStartTimeout.count()) + " s";
  }
  std::string log = read_tail(log_path);
  unlink(log_path.c_str());
  if (!log.empty())
    why += "; its output:\n" + log;
  return util::unexpected(std::move(why));
}

Xvfb::Xvfb(Xvfb&& other) noexcept
    : pid_(other.pid_),
      display_(std::move(other.display_)),
      log_path_(std::move(other.log_path_)),
      extra_args_(std::move(other.extra_args_)) {
  other.pid_ = -1;
  other.log_path_.clear();
}

Xvfb& Xvfb::operator=(Xvfb&& other) noexcept {
  if (this != &other) {
    stop();
    if (!log_path_.empty())
      unlink(log_path_.c_str());
    pid_ = other.pid_;
    display_ = std::move(other.display_);
    log_path_ = std::move(other.log_path_);
    extra_args_ = std::move(other.extra_args_);
    other.pid_ = -1;
    other.log_path_.clear();
  }
  return *this;
}

Xvfb::~Xvfb() {
  stop();
  if (!log_path_.empty())
    unlink(log_path_.c_str());
}

void Xvfb::stop() {
  if (pid_ > 0) {
    terminate_and_reap(pid_);
    pid_ = -1;
  }
}

}  // namespace testsupport
