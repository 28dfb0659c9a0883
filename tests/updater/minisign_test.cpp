#include "shell/minisign.h"

#include "support/scratch_dir.h"
#include "update_fixture.h"

namespace {

using namespace updatetest;
namespace ms = shell::minisign;

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key = Key::make(dir.path(), "release");
    other = Key::make(dir.path(), "other");
    package = dir.path() / "package";
    write_file(package, "#!/bin/sh\necho new build\n");
  }

  ms::PublicKey public_key(const Key& k) {
    auto parsed = ms::decode_public_key(k.pub_base64());
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
    return *parsed;
  }

  shell::Status verify(const std::string& signature_text, const Key& k) {
    auto sig = ms::parse_signature(signature_text);
    if (!sig)
      return shell::Status::error(sig.error());
    return ms::verify_file(public_key(k), *sig, package);
  }

  testsupport::ScratchDir dir;
  Key key, other;
  fs::path package;
};

TEST_F(MinisignTest, AcceptsWhatMinisignSigned) {
  const std::string sig = key.sign(package);
  EXPECT_TRUE(verify(sig, key)) << verify(sig, key).message();
  auto parsed = ms::decode_signature(base64(sig));
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->trusted_comment, "brimcast 0.2.0 linux x86_64");
  EXPECT_TRUE(ms::verify_trusted_comment(public_key(key), *parsed));
  // The key id reads as minisign prints it in the key file's comment.
  EXPECT_NE(key.pub_text().find(ms::key_id_text(public_key(key).key_id)), std::string::npos);
}

TEST_F(MinisignTest, RefusesEveryKindOfMismatch) {
  const std::string good = key.sign(package);
  std::string swapped_comment = good;
  swapped_comment.replace(swapped_comment.find("brimcast 0.2.0"), 14, "brimcast 9.9.9");

  struct Case {
    const char* name;
    std::function<std::string()> signature;
    std::function<void()> change_package;
    const Key* verify_with;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"package changed after signing", [&] { return good; },
       [&] { write_file(package, "#!/bin/sh\necho tampered\n"); }, &key,
       "the update signature does not match the downloaded package"},
      {"signed with another key", [&] { return other.sign(package); }, [] {}, &key,
       "not with the update key"},
      {"trusted comment swapped", [&] { return swapped_comment; }, [] {}, &key,
       "the trusted comment of the update signature does not verify"},
      {"legacy algorithm",
       [&] { return key.sign_with_comment(package, release_comment("0.2.0"), true); }, [] {}, &key,
       "unsupported algorithm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(package, "#!/bin/sh\necho new build\n");
    const std::string sig = c.signature();
    c.change_package();
    shell::Status s = verify(sig, *c.verify_with);
    EXPECT_FALSE(s);
    EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
  }
}

// The signed words can be vouched for before the file is at hand: the global
// signature covers the signature and the comment, not the file.
TEST_F(MinisignTest, TrustedCommentVerifiesWithoutTheFile) {
  const std::string good = key.sign(package);
  std::string swapped = good;
  swapped.replace(swapped.find("brimcast 0.2.0"), 14, "brimcast 9.9.9");
  struct Case {
    const char* name;
    std::string signature;
    const Key* verify_with;
    const char* error;  // empty: it verifies
  };
  const Case cases[] = {
      {"as signed", good, &key, ""},
      {"comment swapped", swapped, &key,
       "the trusted comment of the update signature does not verify"},
      {"signed with another key", other.sign(package), &key, "not with the update key"},
      {"legacy algorithm", key.sign_with_comment(package, release_comment("0.2.0"), true), &key,
       "unsupported algorithm"},
  };
  // Whatever the package holds now, only the signature and its comment count.
  write_file(package, "#!/bin/sh\necho tampered\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sig = ms::parse_signature(c.signature);
    ASSERT_TRUE(sig.has_value()) << sig.error();
    shell::Status s = ms::verify_trusted_comment(public_key(*c.verify_with), *sig);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(s) << s.message();
    } else {
      ASSERT_FALSE(s);
      EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
    }
  }
}

// minisign prints the id as a number: a leading zero digit is not shown.
TEST(MinisignKeyId, ReadsAsMinisignPrintsIt) {
  const std::pair<ms::KeyId, std::string> cases[] = {
      {{0xBC, 0x7E, 0xB2, 0x76, 0x17, 0x0C, 0xAE, 0xAA}, "AAAE0C1776B27EBC"},
      {{0xB7, 0x70, 0xEC, 0xE3, 0x67, 0x7D, 0x31, 0x03}, "3317D67E3EC70B7"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "1"},
  };
  for (const auto& [id, text] : cases)
    EXPECT_EQ(ms::key_id_text(id), text);
}

TEST(MinisignParse, RefusesMalformedTexts) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"", "not a minisign public key"},
      {"untrusted comment: x\n", "not a minisign public key"},
      {"untrusted comment: x\nnot base64!\n", "not a minisign public key"},
      // Right length, wrong algorithm tag ("Xd" + 40 bytes).
      {"untrusted comment: x\n" + base64("Xd" + std::string(40, '\1')) + "\n",
       "not an Ed25519 key"},
  };
  for (const auto& [text, error] : keys) {
    auto k = ms::parse_public_key(text);
    ASSERT_FALSE(k.has_value()) << text;
    EXPECT_NE(k.error().find(error), std::string::npos) << k.error();
  }
  EXPECT_FALSE(ms::decode_public_key("%%%").has_value());

  const std::string sig_line = base64("ED" + std::string(72, '\2'));
  const std::string global = base64(std::string(64, '\3'));
  const std::vector<std::string> signatures = {
      "",
      "untrusted comment: a\n" + sig_line + "\n",
      "untrusted comment: a\n" + sig_line + "\nno prefix\n" + global + "\n",
      "untrusted comment: a\n" + base64("ED") + "\ntrusted comment: t\n" + global + "\n",
  };
  for (const auto& text : signatures) {
    EXPECT_FALSE(ms::parse_signature(text).has_value()) << text;
  }
  EXPECT_TRUE(ms::parse_signature("untrusted comment: a\r\n" + sig_line +
                                  "\r\ntrusted comment: t\r\n" + global + "\r\n")
                  .has_value());
}

}  // namespace
