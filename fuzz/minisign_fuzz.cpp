// Feeds arbitrary text to the minisign key and signature parsers (plain and
// Base64 forms) and checks whatever parses against a fixed file hash and for its
// trusted comment. Nothing an update feed sends may crash the verifier, random
// bytes never verify, and no comment verifies but the one the key signed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ms = shell::minisign;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The key that signed the corpus's signature, so a signature naming its id
  // reaches the cryptography instead of stopping at the id check.
  static const auto key = ms::decode_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0Q4RDE0RkUzNUVGNEM3OQpSV1I1VE84MS9oU0"
      "5mWG1vNkduQ3JwWWQ4aHIyYWtKNWFHYkRNeVZTYWVSV3d6ak9Ga1NZdGFUUQo=");
  if (!key) {
    std::abort();
  }
  // The one trusted comment that key signed in the corpus, over its signature.
  static const auto genuine = ms::parse_signature(
      "untrusted comment: signature from minisign secret key\n"
      "RUR5TO81/hSNfeYvuEfe1BgP/"
      "QA1wK+UUJ1qKUUEyaRI0G1zbuHIhFvwm+5U2MgSv6l960DA4cm5Ef7Brhf9yU6s7otItBaCdQU=\n"
      "trusted comment: timestamp:1 file:pkg\n"
      "6RTGuM9TKS8objnWAmbwW3A9lSz8TtNbtPsc+SrWZiZhSayOoXxwg9EebVHQR6rvbxPa9Ns+/Qv6/7anz2GaCA==\n");
  if (!genuine || !ms::verify_trusted_comment(*key, *genuine)) {
    std::abort();
  }
  std::array<std::uint8_t, 64> hash{};
  for (auto sig : {ms::parse_signature(text), ms::decode_signature(text)}) {
    if (sig && ms::verify_prehashed(*key, *sig, hash)) {
      std::abort();  // a forged signature verified
    }
    // Only the signed pair of signature and comment vouches for its words.
    if (sig && ms::verify_trusted_comment(*key, *sig) &&
        (sig->trusted_comment != genuine->trusted_comment ||
         sig->signature != genuine->signature)) {
      std::abort();  // a forged trusted comment verified
    }
  }
  for (auto parsed : {ms::parse_public_key(text), ms::decode_public_key(text)}) {
    if (parsed) {
      (void)ms::key_id_text(parsed->key_id);
    }
  }
  return 0;
}
