#include "device/identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "support/app_env.h"
#include "support/deep_json.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"

namespace {

using device::IdentityError;
using device::load_or_create_device_id;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

bool is_lower_uuid_v4(const std::string& id) {
  if (id.size() != 36) {
    return false;
  }
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') {
        return false;
      }
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

TEST(DeviceIdentityTest, FirstCallCreatesTheFileLaterCallsReuseIt) {
  testsupport::ScratchDir dir;
  auto folder = dir / "config" / "brimcast";
  auto id = load_or_create_device_id(folder);
  ASSERT_TRUE(id.has_value()) << id.error().to_string();
  EXPECT_TRUE(is_lower_uuid_v4(*id)) << *id;
  const std::string text = read_file(folder / "device.json");
  EXPECT_EQ(text, "{\n  \"device_id\": \"" + *id + "\"\n}");
  EXPECT_EQ(text.size(), 57u);
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  auto again = load_or_create_device_id(folder);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *id);

  // A deleted file is created anew with a new id.
  std::filesystem::remove(folder / "device.json");
  auto fresh = load_or_create_device_id(folder);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(*fresh, *id);
}

// The id identifies the install to the cloud: private to the user whatever the
// umask. The file is made under a temporary name and linked into place, so its
// modes are the temporary file's from the first byte.
TEST(DeviceIdentityTest, TheFolderAndTheFileArePrivateWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    testsupport::ScratchDir dir;
    testsupport::ScopedUmask umask(mask);
    const auto folder = dir / "config" / "com.brimcast.desktop";
    ASSERT_TRUE(load_or_create_device_id(folder).has_value());
    EXPECT_EQ(testsupport::mode_of(folder), 0700) << std::oct << mask;
    EXPECT_EQ(testsupport::mode_of(folder / "device.json"), 0600) << std::oct << mask;
    // A base folder it has to make on the way is the user's alone too.
    EXPECT_EQ(testsupport::mode_of(dir / "config"), 0700) << std::oct << mask;
  }
}

TEST(DeviceIdentityTest, WhatAnOlderBuildLeftOpenIsNarrowedAndKept) {
  testsupport::ScratchDir dir;
  const auto folder = dir / "com.brimcast.desktop";
  std::filesystem::create_directory(folder);
  write_file(folder / "device.json", "{\"device_id\": \"kept-id\"}");
  std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(0755),
                               std::filesystem::perm_options::replace);
  std::filesystem::permissions(folder / "device.json", static_cast<std::filesystem::perms>(0644),
                               std::filesystem::perm_options::replace);
  testsupport::LogCapture log("device");
  device::keep_identity_private(folder);
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
  EXPECT_EQ(testsupport::mode_of(folder), 0700);
  EXPECT_EQ(testsupport::mode_of(folder / "device.json"), 0600);
  EXPECT_EQ(*load_or_create_device_id(folder), "kept-id");

  // Another user's file is left as it is, with a warning; the id still reads.
  std::filesystem::permissions(folder / "device.json", static_cast<std::filesystem::perms>(0644),
                               std::filesystem::perm_options::replace);
  device::keep_identity_private(folder, ::geteuid() + 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[warning] could not make " +
                                                  (folder / "device.json").string() +
                                                  " private: owned by another user"});
  EXPECT_EQ(testsupport::mode_of(folder / "device.json"), 0644);
  EXPECT_EQ(*load_or_create_device_id(folder), "kept-id");
}

// Found by the device-file fuzz target: an id with a control character or a quote
// came back as text that did not read as the same id.
TEST(DeviceIdentityTest, TheFileTextOfAnyIdReadsBackAsThatId) {
  for (const std::string& id : {std::string("6f1c2a7e-8d4b-4c1e-9a2f-1b3c4d5e6f70"),
                                std::string("c1ust be escaped to \x06"
                                            "f70"),
                                std::string("a\"b\\c"), std::string("\xc3\xa9\n")}) {
    auto back = device::read_device_file(device::device_file_text(id));
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, id);
  }
  EXPECT_EQ(device::device_file_text("6f1c2a7e-8d4b-4c1e-9a2f-1b3c4d5e6f70").size(), 57u);
}

TEST(DeviceIdentityTest, ExistingIdsAreUsedAsStored) {
  struct Case {
    std::string text;
    std::string id;
  };
  const Case cases[] = {
      {R"({"device_id":"abc","other":[1,{"x":null}]})", "abc"},
      {R"(["abc"])", "abc"},
      {"  {\"device_id\": \" Not-A-UUID \"}\n\n", " Not-A-UUID "},
      {R"({"device_id":""})", ""},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    write_file(dir / "device.json", c.text);
    auto id = load_or_create_device_id(dir.path());
    ASSERT_TRUE(id.has_value()) << c.text << ": " << id.error().to_string();
    EXPECT_EQ(*id, c.id);
    EXPECT_EQ(read_file(dir / "device.json"), c.text);
  }
}

TEST(DeviceIdentityTest, UnreadableOrMalformedFilesAreErrorsAndStayUnchanged) {
  struct Case {
    std::string text;
    IdentityError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"", IdentityError::Kind::kUnexpectedEof, ""},
      {"{\"device_id\": \"ab", IdentityError::Kind::kUnexpectedEof, ""},
      {"garbage", IdentityError::Kind::kInvalidData, ""},
      {"{}", IdentityError::Kind::kInvalidData, "missing field `device_id` at line 1 column 2"},
      {R"({"device_id":42})", IdentityError::Kind::kInvalidData,
       "invalid type: integer `42`, expected a string at line 1 column 15"},
      {R"({"device_id":"a","device_id":"b"})", IdentityError::Kind::kInvalidData,
       "duplicate field `device_id` at line 1 column 28"},
      {"[]", IdentityError::Kind::kInvalidData,
       "invalid length 0, expected struct DeviceFile with 1 element at line 1 column 2"},
      {"42", IdentityError::Kind::kInvalidData,
       "invalid type: integer `42`, expected struct DeviceFile at line 1 column 2"},
      {"\"abc\"", IdentityError::Kind::kInvalidData,
       "invalid type: string \"abc\", expected struct DeviceFile at line 1 column 5"},
      {"{\"device_id\":\"\xff\"}", IdentityError::Kind::kInvalidData,
       "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    testsupport::ScratchDir dir;
    write_file(dir / "device.json", c.text);
    auto id = load_or_create_device_id(dir.path());
    ASSERT_FALSE(id.has_value()) << c.text;
    EXPECT_EQ(id.error().kind, c.kind) << c.text << ": " << id.error().to_string();
    if (!c.message.empty()) {
      EXPECT_EQ(id.error().to_string(), c.message);
    } else {
      EXPECT_NE(id.error().to_string().find(" at line "), std::string::npos)
          << id.error().to_string();
    }
    EXPECT_EQ(read_file(dir / "device.json"), c.text);
  }
}

// The file is outside JSON: 64 levels are read, one more is refused as invalid
// data (never replaced by a new id), however long the text goes on.
TEST(DeviceIdentityTest, NestingPastSixtyFourLevelsIsInvalidData) {
  const std::string head = R"({"device_id":"abc","extra":)";
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {head + testsupport::nested_arrays(63) + "}", true},
      {head + testsupport::nested_arrays(64) + "}", false},
      {head + testsupport::nested_arrays(100'000) + "}", false},
      {testsupport::mebibyte_of_brackets(), false},
  };
  for (const Case& c : cases) {
    auto id = device::read_device_file(c.text);
    if (c.read) {
      ASSERT_TRUE(id.has_value()) << id.error().to_string();
      EXPECT_EQ(*id, "abc");
      continue;
    }
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().kind, IdentityError::Kind::kInvalidData);
    EXPECT_EQ(id.error().to_string().rfind("nested deeper than 64 levels at line 1 column ", 0), 0u)
        << id.error().to_string();
  }
}

TEST(DeviceIdentityTest, DirectoryInThePlaceOfTheFileIsNotReplaced) {
  testsupport::ScratchDir dir;
  std::filesystem::create_directory(dir / "device.json");
  auto id = load_or_create_device_id(dir.path());
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().kind, IdentityError::Kind::kIo);
  EXPECT_EQ(id.error().os_error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "device.json"));
}

// A link that points nowhere is replaced by a new identity file; a link that
// leads to a file, or one that cannot be followed, is read as the file.
TEST(DeviceIdentityTest, LinksAtTheFilesPlace) {
  namespace fs = std::filesystem;
  {
    testsupport::ScratchDir dir;
    fs::create_symlink(dir / "gone.json", dir / "device.json");
    auto id = load_or_create_device_id(dir.path());
    ASSERT_TRUE(id.has_value()) << id.error().to_string();
    EXPECT_FALSE(fs::is_symlink(dir / "device.json"));
    EXPECT_EQ(read_file(dir / "device.json"), device::device_file_text(*id));
    EXPECT_FALSE(fs::exists(dir / "gone.json"));
    EXPECT_EQ(*load_or_create_device_id(dir.path()), *id);
  }
  {
    testsupport::ScratchDir dir;
    write_file(dir / "real.json", device::device_file_text("kept-id"));
    fs::create_symlink(dir / "real.json", dir / "device.json");
    EXPECT_EQ(*load_or_create_device_id(dir.path()), "kept-id");
    EXPECT_TRUE(fs::is_symlink(dir / "device.json"));
  }
  {
    testsupport::ScratchDir dir;
    fs::create_symlink(dir / "device.json", dir / "device.json");  // a loop
    auto id = load_or_create_device_id(dir.path());
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().os_error, ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "device.json"));
  }
}

TEST(DeviceIdentityTest, FolderThatCannotBeCreatedIsAnError) {
  testsupport::ScratchDir dir;
  write_file(dir / "blocker", "x");
  auto id = load_or_create_device_id(dir / "blocker" / "config");
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().kind, IdentityError::Kind::kIo);
  EXPECT_FALSE(id.error().to_string().empty());
  EXPECT_EQ(read_file(dir / "blocker"), "x");
}

TEST(DeviceIdentityTest, RacingFirstCallsAgreeOnOneId) {
  testsupport::ScratchDir dir;
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      auto id = load_or_create_device_id(dir.path());
      ids[i] = id.has_value() ? *id : "error: " + id.error().to_string();
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << ids[0];
  EXPECT_TRUE(is_lower_uuid_v4(ids[0])) << ids[0];
}

}  // namespace
