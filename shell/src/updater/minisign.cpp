#include "shell/minisign.h"

#include <sodium.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

namespace shell::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!trim(line).empty())
      lines.push_back(line);
    if (nl == std::string_view::npos)
      break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (!sodium_ready())
    return std::nullopt;
  text = trim(text);
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::optional<std::string> decode_text(std::string_view base64_text) {
  auto bytes = base64_decode(base64_text);
  if (!bytes)
    return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

template <size_t N>
void copy_into(std::array<std::uint8_t, N>& dst, const std::vector<std::uint8_t>& src,
               size_t offset) {
  std::copy(src.begin() + static_cast<long>(offset), src.begin() + static_cast<long>(offset + N),
            dst.begin());
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // A little-endian number printed without leading zeros, as minisign prints it
  // in its key files, so the text can be found there.
  std::uint64_t number = 0;
  for (size_t i = id.size(); i-- > 0;)
    number = (number << 8) | id[i];
  char buf[17];
  std::snprintf(buf, sizeof buf, "%" PRIX64, number);
  return buf;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (!lines.empty() && lines.front().substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix)
    lines.erase(lines.begin());
  if (lines.size() != 1)
    return Error{"the update public key is not a minisign public key"};
  auto bytes = base64_decode(lines.front());
  if (!bytes || bytes->size() != 42)
    return Error{"the update public key is not a minisign public key"};
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return Error{"the update public key is not an Ed25519 key"};
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<PublicKey> decode_public_key(std::string_view base64_text) {
  auto text = decode_text(base64_text);
  if (!text)
    return Error{"the update public key is not valid Base64"};
  return parse_public_key(*text);
}

Result<Signature> parse_signature(std::string_view text) {
  const std::string malformed = "the update signature is not a minisign signature";
  auto lines = lines_of(text);
  if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return Error{malformed};
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return Error{malformed};
  Signature s;
  copy_into(s.algorithm, *sig, 0);
  copy_into(s.key_id, *sig, 2);
  copy_into(s.signature, *sig, 10);
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // Only the line break goes: the comment is signed byte for byte.
  if (!comment.empty() && comment.back() == '\r')
    comment.remove_suffix(1);
  s.trusted_comment = std::string(comment);
  copy_into(s.global_signature, *global, 0);
  return s;
}

Result<Signature> decode_signature(std::string_view base64_text) {
  auto text = decode_text(base64_text);
  if (!text)
    return Error{"the update signature is not valid Base64"};
  return parse_signature(*text);
}

Result<std::array<std::uint8_t, 64>> hash_file(const std::filesystem::path& file) {
  if (!sodium_ready())
    return Error{"the cryptography library could not start"};
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return Error{"could not read " + file.string()};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<char> buf(64 * 1024);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    if (n > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(n));
    }
  }
  if (in.bad())
    return Error{"could not read " + file.string()};
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

namespace {

Status check_algorithm_and_key(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready())
    return Status::error("the cryptography library could not start");
  if (sig.algorithm[0] != 'E' || sig.algorithm[1] != 'D')
    return Status::error("the update signature uses an unsupported algorithm");
  if (sig.key_id != key.key_id) {
    return Status::error("the update is signed with key " + key_id_text(sig.key_id) +
                         ", not with the update key " + key_id_text(key.key_id));
  }
  return Status::ok();
}

Status check_global_signature(const PublicKey& key, const Signature& sig) {
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return Status::error("the trusted comment of the update signature does not verify");
  }
  return Status::ok();
}

}  // namespace

Status verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (Status s = check_algorithm_and_key(key, sig); !s)
    return s;
  return check_global_signature(key, sig);
}

Status verify_prehashed(const PublicKey& key, const Signature& sig,
                        const std::array<std::uint8_t, 64>& file_hash) {
  if (Status s = check_algorithm_and_key(key, sig); !s)
    return s;
  if (crypto_sign_verify_detached(sig.signature.data(), file_hash.data(), file_hash.size(),
                                  key.key.data()) != 0) {
    return Status::error("the update signature does not match the downloaded package");
  }
  return check_global_signature(key, sig);
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  auto hash = hash_file(file);
  if (!hash)
    return Status::error(hash.error());
  return verify_prehashed(key, sig, *hash);
}

}  // namespace shell::minisign
