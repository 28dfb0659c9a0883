#include "shell/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and restores them after.
class ScopedEnv {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name);
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brimcast-folders-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "home" / ".config");
    env_.set("HOME", (root_ / "home").string());
    env_.set("XDG_DATA_HOME", std::nullopt);
    env_.set("XDG_CONFIG_HOME", std::nullopt);
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_user_dirs(const std::string& text) {
    std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs") << text;
  }

  fs::path root_;
  ScopedEnv env_;
};

TEST_F(FoldersTest, DefaultsFollowHomeAndXdgVariablesAreReadAtEveryCall) {
  fs::path home = root_ / "home";
  EXPECT_EQ(*shell::app_data_dir("com.brimcast.desktop"),
            home / ".local/share/com.brimcast.desktop");
  EXPECT_EQ(*shell::app_config_dir("com.brimcast.desktop"), home / ".config/com.brimcast.desktop");
  EXPECT_EQ(*shell::download_dir(), home / "Downloads");

  env_.set("XDG_DATA_HOME", "/srv/data");
  env_.set("XDG_CONFIG_HOME", "/srv/config");
  EXPECT_EQ(*shell::app_data_dir("id"), fs::path("/srv/data/id"));
  EXPECT_EQ(*shell::app_config_dir("id"), fs::path("/srv/config/id"));

  // Relative values are not valid XDG folders and are ignored.
  env_.set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(*shell::app_data_dir("id"), home / ".local/share/id");
}

TEST_F(FoldersTest, DownloadsComeFromUserDirs) {
  fs::path home = root_ / "home";
  struct Case {
    const char* file;
    fs::path expected;
  };
  for (const auto& c : {
           Case{"XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n", home / "Telechargements"},
           Case{"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR=\"/mnt/dl\"\n",
                fs::path("/mnt/dl")},
           Case{"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home / "Downloads"},  // disabled: HOME itself
           Case{"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", home / "Downloads"},
           Case{"XDG_DOWNLOAD_DIR=\"relative\"\n", home / "Downloads"},
           Case{"XDG_DOWNLOADS_DIR=\"$HOME/other\"\n", home / "Downloads"},
       }) {
    write_user_dirs(c.file);
    EXPECT_EQ(*shell::download_dir(), c.expected) << c.file;
  }
}

TEST_F(FoldersTest, RuntimeFolderMustExist) {
  EXPECT_FALSE(shell::runtime_dir().has_value());
  env_.set("XDG_RUNTIME_DIR", (root_ / "missing").string());
  EXPECT_FALSE(shell::runtime_dir().has_value());
  env_.set("XDG_RUNTIME_DIR", root_.string());
  EXPECT_EQ(*shell::runtime_dir(), root_);
}

}  // namespace
