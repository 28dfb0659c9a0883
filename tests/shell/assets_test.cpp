#include "shell/assets.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "fixture_ui.h"
#include "shell/asset_cache.h"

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

// What one fetch of an AssetCache saw.
struct Fetched {
  std::shared_ptr<const shell::Asset> asset;
  std::thread::id thread;
};

// Fetches `path` and waits for the answer, wherever it comes from.
Fetched fetch(shell::AssetCache& cache, std::string_view path) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Fetched> got;
  cache.fetch(path, [&](std::shared_ptr<const shell::Asset> asset) {
    std::lock_guard lock(m);
    got = Fetched{std::move(asset), std::this_thread::get_id()};
    cv.notify_one();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return got.has_value(); });
  return *got;
}

// Forty requests for one file at once: one decompression, away from the
// threads that asked, and the same bytes for all; later requests are answered
// at once, on the asking thread.
TEST(AssetCache, DecompressesEachFileOnceAndAwayFromItsCallers) {
  shelltest::FixtureUi ui;
  shell::AssetCache cache(ui.table());
  std::mutex m;
  std::vector<Fetched> first;
  std::set<std::thread::id> callers;
  std::vector<std::thread> threads;
  for (int i = 0; i < 40; ++i) {
    threads.emplace_back([&] {
      Fetched f = fetch(cache, "/assets/app.js?v=1");
      std::lock_guard lock(m);
      first.push_back(f);
      callers.insert(std::this_thread::get_id());
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  ASSERT_EQ(first.size(), 40u);
  ASSERT_TRUE(first.front().asset);
  EXPECT_EQ(first.front().asset->body, shelltest::kAppJs);
  EXPECT_EQ(first.front().asset->mime_type, "text/javascript; charset=utf-8");
  size_t same = 0, on_callers = 0;
  for (const auto& f : first) {
    same += f.asset == first.front().asset ? 1 : 0;
    on_callers += callers.count(f.thread);
  }
  EXPECT_EQ(same, 40u);
  // The file's first request is never decompressed on its caller's thread;
  // only requests that came after it had finished are answered there.
  EXPECT_LT(on_callers, 40u);

  Fetched again = fetch(cache, "/assets/app.js");
  EXPECT_EQ(again.asset, first.front().asset);
  EXPECT_EQ(again.thread, std::this_thread::get_id());
}

TEST(AssetCache, UnknownPathsAndCorruptBytesAreAnsweredWithNothing) {
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  shell::EmbeddedAsset table[] = {{"/index.html", junk, sizeof junk}};
  shell::AssetCache cache(table);
  Fetched missing = fetch(cache, "/missing.js");
  EXPECT_FALSE(missing.asset);
  EXPECT_EQ(missing.thread, std::this_thread::get_id());
  EXPECT_FALSE(fetch(cache, "/").asset);
  // Tried once: the next answer comes at once.
  Fetched again = fetch(cache, "/index.html");
  EXPECT_FALSE(again.asset);
  EXPECT_EQ(again.thread, std::this_thread::get_id());
}

}  // namespace
