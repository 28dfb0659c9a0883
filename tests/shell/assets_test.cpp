#include "shell/assets.h"

#include <gtest/gtest.h>

#include "fixture_ui.h"

namespace {

TEST(Assets, LooksUpByPathIgnoringTheQueryAndDecompresses) {
  shelltest::FixtureUi ui;
  auto index = shell::load_asset(ui.table(), "/index.html?trayPopover=today");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->body, shelltest::kIndexHtml);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
  EXPECT_EQ(shell::load_asset(ui.table(), "/")->body, shelltest::kIndexHtml);

  auto font = shell::load_asset(ui.table(), "/fonts/x.woff2#frag");
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->body, std::string("wOF2\0\1\2", 7));
  EXPECT_EQ(font->mime_type, "font/woff2");

  EXPECT_FALSE(shell::load_asset(ui.table(), "/missing.js").has_value());
  EXPECT_FALSE(shell::load_asset(ui.table(), "/INDEX.HTML").has_value());
  EXPECT_FALSE(shell::load_asset(ui.table(), "/assets/../index.html").has_value());
}

TEST(Assets, CorruptBytesAreNotServed) {
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  shell::EmbeddedAsset table[] = {{"/index.html", junk, sizeof junk}};
  EXPECT_FALSE(shell::load_asset(table, "/index.html").has_value());
}

TEST(Assets, MimeTypesByExtension) {
  struct Case {
    const char* path;
    const char* mime;
  };
  for (auto c :
       {Case{"/a.js", "text/javascript; charset=utf-8"}, Case{"/a.CSS", "text/css; charset=utf-8"},
        Case{"/icons.svg", "image/svg+xml"}, Case{"/f.woff", "font/woff"},
        Case{"/x.json", "application/json"}, Case{"/noext", "application/octet-stream"},
        Case{"/a.js.bak", "application/octet-stream"}}) {
    EXPECT_EQ(shell::mime_type_for(c.path), c.mime) << c.path;
  }
}

}  // namespace
