// Feeds arbitrary text to the minisign key and signature parsers (plain and
// Base64 forms) and checks whatever parses against a fixed file hash. Nothing an
// update feed sends may crash the verifier, and random bytes never verify.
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
  std::array<std::uint8_t, 64> hash{};
  for (auto sig : {ms::parse_signature(text), ms::decode_signature(text)}) {
    if (sig && ms::verify_prehashed(*key, *sig, hash)) {
      std::abort();  // a forged signature verified
    }
  }
  for (auto parsed : {ms::parse_public_key(text), ms::decode_public_key(text)}) {
    if (parsed) {
      (void)ms::key_id_text(parsed->key_id);
    }
  }
  return 0;
}
