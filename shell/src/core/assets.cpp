#include "shell/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace shell {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kMimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) {
    return false;
  }
  auto tail = s.substr(s.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  BrotliDecoderState* dec = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (dec == nullptr) {
    return std::nullopt;
  }
  std::string out;
  size_t avail_in = asset.brotli_size;
  const uint8_t* next_in = asset.brotli;
  std::array<uint8_t, 64 * 1024> buffer{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result =
        BrotliDecoderDecompressStream(dec, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(dec);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  for (const auto& [ext, mime] : kMimeTypes) {
    if (ends_with_ci(path, ext)) {
      return mime;
    }
  }
  return "application/octet-stream";
}

const EmbeddedAsset* find_asset(AssetTable table, std::string_view path_and_query) {
  std::string_view path = path_and_query.substr(0, path_and_query.find_first_of("?#"));
  if (path.empty() || path == "/") {
    path = "/index.html";
  }
  auto entry = std::find_if(table.begin(), table.end(),
                            [path](const EmbeddedAsset& e) { return e.path == path; });
  return entry == table.end() ? nullptr : &*entry;
}

std::optional<Asset> decompress_asset(const EmbeddedAsset& entry) {
  auto body = decompress(entry);
  if (!body) {
    return std::nullopt;
  }
  return Asset{std::string(mime_type_for(entry.path)), std::move(*body)};
}

std::optional<Asset> load_asset(AssetTable table, std::string_view path_and_query) {
  const EmbeddedAsset* entry = find_asset(table, path_and_query);
  return entry == nullptr ? std::nullopt : decompress_asset(*entry);
}

std::string brotli_compress(std::string_view bytes, int quality) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) {
    size = bytes.size() + 1024;
  }
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(std::clamp(quality, BROTLI_MIN_QUALITY, BROTLI_MAX_QUALITY),
                             BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

}  // namespace shell
