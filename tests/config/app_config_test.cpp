#include "config/app_config.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string base64_decode(std::string_view in) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    if (ch == '=')
      break;
    const auto pos = alphabet.find(ch);
    if (pos == std::string::npos)
      return "<invalid>";
    acc = (acc << 6) | static_cast<uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string decompress(const std::uint8_t* packed, size_t size) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  const uint8_t* next_in = packed;
  size_t avail_in = size;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buf[65536];
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  EXPECT_EQ(r, BROTLI_DECODER_RESULT_SUCCESS);
  return out;
}

TEST(AppConfig, IdentityAndVersionFollowTheBuild) {
  const auto& c = config::app_config();
  EXPECT_EQ(c.product_name, "Brimcast");
  EXPECT_EQ(c.version, "0.1.1");
  EXPECT_EQ(c.version, BRIMCAST_VERSION);
  EXPECT_EQ(c.identifier, "com.brimcast.desktop");
  EXPECT_EQ(c.data_folder_name, c.identifier);
  EXPECT_EQ(c.config_folder_name, c.identifier);
  EXPECT_EQ(c.database_file_name, "brimcast.db");
  EXPECT_EQ(c.device_file_name, "device.json");
}

TEST(AppConfig, ContentSecurityPolicyListsDirectivesInOrder) {
  EXPECT_EQ(config::build_content_security_policy("https://in.example", "https://as.example"),
            "default-src 'self'; script-src 'self'; connect-src 'self' https://in.example "
            "https://as.example; img-src 'self' data:; style-src 'self' 'unsafe-inline'");
  const auto& c = config::app_config();
  EXPECT_EQ(c.content_security_policy, config::build_content_security_policy(
                                           c.analytics_ingest_origin, c.analytics_assets_origin));
  // https in a deployment; the ci build points it at a refusing loopback port.
  EXPECT_TRUE(c.analytics_ingest_origin.rfind("https://", 0) == 0 ||
              c.analytics_ingest_origin.rfind("http://127.0.0.1:", 0) == 0)
      << c.analytics_ingest_origin;
  EXPECT_EQ(c.analytics_assets_origin.rfind("https://", 0), 0u);
}

TEST(AppConfig, UpdaterFeedAndKey) {
  const auto& c = config::app_config();
  const std::string suffix = "/v1/desktop-updates/{{target}}/{{arch}}/{{current_version}}";
  ASSERT_GT(c.updater.endpoint_template.size(), suffix.size());
  // https, or (the ci preset's host, which refuses connections) plain http to loopback.
  EXPECT_TRUE(c.updater.endpoint_template.rfind("https://", 0) == 0 ||
              c.updater.endpoint_template.rfind("http://127.0.0.1:", 0) == 0)
      << c.updater.endpoint_template;
  EXPECT_EQ(c.updater.endpoint_template.substr(c.updater.endpoint_template.size() - suffix.size()),
            suffix);
  // The key is Base64 of a two-line minisign public key: a comment line, then the
  // Base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key.
  ASSERT_EQ(c.updater.pubkey.size(), 152u);
  const std::string text = base64_decode(c.updater.pubkey);
  const auto nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(text.rfind("untrusted comment: ", 0), 0u);
  const std::string key_line = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
  const std::string blob = base64_decode(key_line);
  ASSERT_EQ(blob.size(), 42u);
  EXPECT_EQ(blob.substr(0, 2), "Ed");
}

TEST(AppConfig, PermitsOnlyTheShellCommandsTheUiUses) {
  const auto& list = config::app_config().permitted_shell_commands;
  const std::set<std::string> got(list.begin(), list.end());
  EXPECT_EQ(got.size(), list.size());
  EXPECT_EQ(got, (std::set<std::string>{"plugin:event|listen", "plugin:event|unlisten",
                                        "plugin:window|start_dragging", "plugin:updater|check",
                                        "plugin:updater|download", "plugin:updater|install",
                                        "plugin:process|restart", "plugin:app|version"}));
}

// The table holds exactly the files of the UI build (when there is one), each
// decompressing to the file's bytes.
TEST(EmbeddedAssets, MatchTheUiBuild) {
  const char* src = std::getenv("BRIMCAST_SOURCE_DIR");
  const fs::path dist = fs::path(src ? src : ".") / "ui" / "dist";
  const auto table = config::embedded_assets();
  if (!fs::exists(dist / "index.html")) {
    GTEST_SKIP() << "no UI build in " << dist;
  }
  std::set<std::string> expected;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file())
      expected.insert("/" + fs::relative(e.path(), dist).generic_string());
  }
  std::set<std::string> keys;
  for (const auto& a : table) {
    keys.insert(std::string(a.path));
    std::ifstream in(dist / std::string(a.path.substr(1)), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(decompress(a.brotli, a.brotli_size), bytes) << a.path;
  }
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(keys.count("/index.html"));
}

}  // namespace
