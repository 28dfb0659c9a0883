// Process and updater-configuration helpers.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "shell/process.h"
#include "shell/updater_config.h"

namespace {

TEST(UpdaterConfig, EndpointPlaceholdersAreFilledIn) {
  EXPECT_EQ(
      shell::expand_endpoint("https://api.brimcast.example/v1/desktop-updates/{{target}}/{{arch}}/"
                             "{{current_version}}",
                             shell::update_target(), shell::update_arch(), "0.1.1"),
      std::string("https://api.brimcast.example/v1/desktop-updates/linux/") +
          std::string(shell::update_arch()) + "/0.1.1");
  EXPECT_EQ(shell::expand_endpoint("{{arch}}{{arch}}-{{x}}", "t", "a", "v"), "aa-{{x}}");
#if defined(__x86_64__)
  EXPECT_EQ(shell::update_arch(), "x86_64");
#endif
}

TEST(Process, ExecReplacesTheProcessImage) {
  auto self = shell::current_executable_path();
  ASSERT_TRUE(self.has_value()) << self.error();
  EXPECT_TRUE(self->is_absolute());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto s = shell::exec_program("/bin/sh", {"sh", "-c", "exit 7"});
    ::_exit(s ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);

  auto failed = shell::exec_program("/nonexistent/brimcast", {"brimcast"});
  EXPECT_FALSE(failed);
  EXPECT_NE(failed.message().find("/nonexistent/brimcast"), std::string::npos);
}

}  // namespace
