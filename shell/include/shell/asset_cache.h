// AssetCache: the embedded UI's files, each decompressed once, the first time
// it is asked for, and kept for the life of the cache (the whole UI is a few
// MB). Decompression runs on the cache's own thread, so a caller that serves
// many clients from one thread is never held by it, not even by a file's first
// request; every request for a file that is still being decompressed waits for
// that one decompression.
//
// Threading: fetch from any thread. Destroying the cache waits for the
// decompression under way; callbacks still waiting are dropped unrun.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shell/assets.h"

namespace shell {

class AssetCache {
 public:
  // The asset, or null for an unknown path or bytes that do not decompress.
  using Done = std::function<void(std::shared_ptr<const Asset> asset)>;

  // The table must outlive the cache.
  explicit AssetCache(AssetTable table);
  ~AssetCache();
  AssetCache(const AssetCache&) = delete;
  AssetCache& operator=(const AssetCache&) = delete;

  // Looks the path up as find_asset does. Calls `done` on this thread when the
  // answer is known already (an unknown path, a file decompressed before),
  // else on the cache's thread once the file is decompressed. Every fetch of
  // one file gets the same Asset.
  void fetch(std::string_view path_and_query, Done done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
