// Verifying update packages signed in the minisign format: a public key file
// (an untrusted comment line and a key line), a signature file (an untrusted
// comment, the signature line, the trusted comment and its global signature).
// Only the prehashed algorithm "ED" is accepted: Ed25519 over the BLAKE2b-512
// hash of the file, so a package is hashed while it streams and never held in
// memory. The trusted comment's global signature is checked as well, so the
// comment cannot be swapped; it covers only the signature and the comment, so
// verify_trusted_comment can vouch for the comment before the file is at hand.
//
// Free functions over plain values; libsodium does the cryptography. Any
// thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" (prehashed) or "Ed" (legacy)
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: upper-case hex of the little-endian number,
// without leading zeros.
std::string key_id_text(const KeyId& id);

// The text of a public key file, or only its key line.
Result<PublicKey> parse_public_key(std::string_view text);
// A key as configured: Base64 of the public key file's text.
Result<PublicKey> decode_public_key(std::string_view base64_text);

// The text of a signature file.
Result<Signature> parse_signature(std::string_view text);
// A signature as the update feed sends it: Base64 of the signature file's text.
Result<Signature> decode_signature(std::string_view base64_text);

// BLAKE2b-512 of the file's bytes.
Result<std::array<std::uint8_t, 64>> hash_file(const std::filesystem::path& file);

// Checks, in this order: the algorithm is "ED", the key ids match, the global
// signature over the signature and the trusted comment verifies. Once it passes,
// the trusted comment is the signer's own words. The error says which check
// failed.
Status verify_trusted_comment(const PublicKey& key, const Signature& sig);

// Checks, in this order: the algorithm is "ED", the key ids match, the
// signature over the hash verifies, the global signature over the signature
// and the trusted comment verifies. The error says which check failed.
Status verify_prehashed(const PublicKey& key, const Signature& sig,
                        const std::array<std::uint8_t, 64>& file_hash);
Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

}  // namespace shell::minisign
