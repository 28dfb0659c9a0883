#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "support/deep_json.h"

namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brimcast-si-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> got;

  bool wait_for(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= n; });
  }
  // Listens on `instance`, running each activation at once and keeping it here.
  shell::Status listen(shell::SingleInstance& instance) {
    return instance.start_listening([](std::function<void()> fn) { fn(); },
                                    [this](std::vector<std::string> args, std::string cwd) {
                                      std::lock_guard lock(m);
                                      got.emplace_back(std::move(args), std::move(cwd));
                                      cv.notify_all();
                                    });
  }
};

TEST_F(SingleInstanceTest, SecondLaunchHandsItsArgumentsToTheFirst) {
  auto first = shell::SingleInstance::acquire_in(dir_ / "brimcast.lock", dir_,
                                                 "com.brimcast.desktop", {"brimcast"}, "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)->role(), shell::SingleInstance::Role::Primary);

  Inbox inbox;
  ASSERT_TRUE(inbox.listen(**first));

  // A second launch in another process, as it happens for real.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto second =
        shell::SingleInstance::acquire_in(dir_ / "brimcast.lock", dir_, "com.brimcast.desktop",
                                          {"brimcast", "--flag", "ü \"q\""}, "/home/someone");
    ::_exit(second.has_value() && (*second)->role() == shell::SingleInstance::Role::Secondary ? 0
                                                                                              : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].first, (std::vector<std::string>{"brimcast", "--flag", "ü \"q\""}));
  EXPECT_EQ(inbox.got[0].second, "/home/someone");

  // The lock goes with the first instance: the next launch is the primary.
  first->reset();
  auto next = shell::SingleInstance::acquire_in(dir_ / "brimcast.lock", dir_,
                                                "com.brimcast.desktop", {}, "/");
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ((*next)->role(), shell::SingleInstance::Role::Primary);
}

// What a client on the instance's socket answers back: "ok\n" for a message taken,
// nothing for one refused.
std::string send_message(const fs::path& socket, const std::string& message) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return "no connection";
  }
  for (size_t sent = 0; sent < message.size();) {
    ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      break;
    }
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[64];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

// A second launch's message is outside JSON too: one nested past 64 levels is
// refused (neither confirmed nor handed on) and the instance goes on listening.
// The data folder deleted under the running app, or another file put where the
// lock was: the primary makes and takes the lock again, so a later start finds it
// held instead of becoming a second writer of the store. One that finds another
// process holding the new file fails, until that one lets go.
TEST_F(SingleInstanceTest, ThePrimaryTakesItsLockAgainWhereItWasGone) {
  const fs::path folder = dir_ / "data";
  const fs::path lock = folder / "id.lock";
  auto first = shell::SingleInstance::acquire_in(lock, dir_, "id", {}, "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ((*first)->role(), shell::SingleInstance::Role::Primary);
  auto is_held = [&] {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
      return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
  };
  EXPECT_TRUE((*first)->keep_lock_at_path()) << "nothing to do while the lock is there";
  ASSERT_TRUE(is_held());

  for (const char* how : {"folder deleted", "file replaced"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "folder deleted") {
      fs::remove_all(folder);
    } else {
      std::ofstream(folder / "other") << "not a lock";
      fs::rename(folder / "other", lock);
    }
    EXPECT_FALSE(is_held());
    EXPECT_TRUE((*first)->keep_lock_at_path());
    EXPECT_TRUE(is_held());
    EXPECT_EQ((fs::status(folder).permissions() & fs::perms::all), fs::perms::owner_all);
    std::ifstream in(lock);
    std::string holder;
    std::getline(in, holder);
    EXPECT_EQ(holder, std::to_string(::getpid()));
  }

  // Another process took the new file first.
  fs::remove(lock);
  const int theirs = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(theirs, 0);
  ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child holds the lock as its own (an flock belongs to the open file).
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::close(theirs);
  EXPECT_FALSE((*first)->keep_lock_at_path());
  EXPECT_FALSE((*first)->keep_lock_at_path());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE((*first)->keep_lock_at_path()) << "free again";
}

TEST_F(SingleInstanceTest, MessagesNestedPastSixtyFourLevelsAreRefused) {
  auto first = shell::SingleInstance::acquire_in(dir_ / "id.lock", dir_, "id", {}, "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  Inbox inbox;
  ASSERT_TRUE(inbox.listen(**first));
  auto message = [](const std::string& cwd, const std::string& extra) {
    return R"({"args":["brimcast"],"cwd":")" + cwd + R"(","extra":)" + extra + "}";
  };
  struct Case {
    std::string message;
    std::string answer;
  };
  const Case cases[] = {
      {message("/64", testsupport::nested_arrays(63)), "ok\n"},
      {message("/65", testsupport::nested_arrays(64)), ""},
      {message("/deep", testsupport::nested_arrays(100'000)), ""},
      {std::string(200 * 1024, '['), ""},
      {message("/last", "0"), "ok\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send_message(dir_ / "id.sock", c.message), c.answer) << c.message.substr(0, 60);
  }
  ASSERT_TRUE(inbox.wait_for(2));
  std::lock_guard lock(inbox.m);
  ASSERT_EQ(inbox.got.size(), 2u);
  EXPECT_EQ(inbox.got[0].second, "/64");
  EXPECT_EQ(inbox.got[1].second, "/last");
}

TEST_F(SingleInstanceTest, StaleSocketIsReplacedAndDescriptorsCloseOnExec) {
  // A socket file left by a crashed instance does not block the next start.
  std::ofstream(dir_ / "id.sock") << "stale";
  auto first = shell::SingleInstance::acquire_in(dir_ / "id.lock", dir_, "id", {}, "/");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)->role(), shell::SingleInstance::Role::Primary);

  // No descriptor of the lock or socket survives an exec.
  bool inherited = false;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().string());
    std::error_code ec;
    auto target = fs::read_symlink(e.path(), ec);
    if (ec || (target.string().find(dir_.string()) == std::string::npos &&
               target.string().find("socket:") == std::string::npos)) {
      continue;
    }
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
      inherited = true;
    }
  }
  EXPECT_FALSE(inherited);
}

TEST_F(SingleInstanceTest, LockHeldButNoAnswerIsRefused) {
  // Someone holds the lock but nobody listens on the socket.
  int fd = ::open((dir_ / "id.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::flock(fd, LOCK_EX);
    ::sleep(30);
    ::_exit(0);
  }
  // Wait until the child holds it.
  for (int i = 0; i < 200; ++i) {
    int probe = ::open((dir_ / "id.lock").c_str(), O_RDWR | O_CLOEXEC);
    bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
    if (held) {
      break;
    }
    ::usleep(10000);
  }
  auto second = shell::SingleInstance::acquire_in(dir_ / "id.lock", dir_, "id", {}, "/");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ((*second)->role(), shell::SingleInstance::Role::Unreachable);
  EXPECT_EQ((*second)->refusal(),
            "Brimcast is already running for this data folder but could not be reached; quit it "
            "first.")
      << "the holder wrote no process id";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fd);
}

// A second launch hands its arguments and working folder only to an instance of
// its own user: a socket whose listener is another account (one that made the
// folder its own) is told nothing, and the launch is refused with a text naming
// the socket. The lock is held all the while, by the test.
TEST_F(SingleInstanceTest, ASocketOfAnotherAccountIsToldNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a listener of another account needs root";
  }
  constexpr uid_t kNobody = 65534;
  const fs::path theirs = dir_ / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (theirs / "id.sock").c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
      ::_exit(1);
    ::chmod((theirs / "id.sock").c_str(), 0777);
    (void)!::write(ready[1], "r", 1);
    for (;;) {
      int c = ::accept(fd, nullptr, nullptr);
      char buf[256];
      // What a listener would receive; it is never sent.
      if (c >= 0 && ::read(c, buf, sizeof buf) > 0)
        ::_exit(2);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  int held = ::open((dir_ / "id.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  auto launch = shell::SingleInstance::acquire_in(dir_ / "id.lock", theirs, "id", {"brimcast"},
                                                  "/home/someone");
  ASSERT_TRUE(launch.has_value()) << launch.error();
  EXPECT_EQ((*launch)->role(), shell::SingleInstance::Role::Unreachable);
  EXPECT_EQ((*launch)->refusal(), "the socket " + (theirs / "id.sock").string() +
                                      " belongs to another account (uid 65534); this launch was "
                                      "not handed to it");
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the listener received a message";
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ::close(held);
}

}  // namespace
