// The embedded web UI: a table of absolute asset paths ("/index.html",
// "/assets/index-1a2b.js") to the file's bytes compressed with Brotli, and the
// lookup every back end serves pages from.
//
// The table is generated at build time as static data; it is never written, so
// any thread may read it. The functions below are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// One file of the table. Aggregate so generated code can write
//   const shell::EmbeddedAsset kAssets[] = {{"/index.html", kIndexHtml, sizeof kIndexHtml}, ...};
struct EmbeddedAsset {
  std::string_view path;       // absolute, starts with "/", no query
  const std::uint8_t* brotli;  // compressed bytes (static storage)
  std::size_t brotli_size;
};

// Non-owning view of the whole table.
using AssetTable = std::span<const EmbeddedAsset>;

// An asset ready to send: MIME type and the decompressed bytes.
struct Asset {
  std::string mime_type;
  std::string body;
};

// MIME type from the file extension ("text/html; charset=utf-8",
// "text/javascript; charset=utf-8", "font/woff2", ...); unknown extensions give
// "application/octet-stream".
std::string_view mime_type_for(std::string_view path);

// The table's entry for a request path: strips the query and fragment
// ("/index.html?trayPopover=today" looks up "/index.html"); "/" and "" mean
// "/index.html". Null for an unknown path.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view path_and_query);

// The entry's bytes decompressed, with the MIME type of its path; nothing when
// the bytes do not decompress.
std::optional<Asset> decompress_asset(const EmbeddedAsset& entry);

// find_asset, then decompress_asset: nothing for an unknown path or when the
// bytes do not decompress.
std::optional<Asset> load_asset(AssetTable table, std::string_view path_and_query);

// Brotli-compresses bytes at `quality` (0 fastest to 11 smallest). For the
// build-time table generator and for tests that need a fixture table.
std::string brotli_compress(std::string_view bytes, int quality = 11);

}  // namespace shell
