// Test fixtures of the updater: throwaway minisign keys and signatures made by
// Debian's `minisign` tool (an implementation of the format independent of
// ours), a loopback feed and package server, SHA-256 of a file, and real
// programs of this machine to install (the stand-in built beside the tests,
// with its ELF header or interpreter changed where a case needs it).
#pragma once

#include <elf.h>
#include <sodium.h>

#include <cstring>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include <gtest/gtest.h>

#include "shell/launcher.h"

// <resolv.h>, which the HTTP library pulls in, renames `p_type` for its own use;
// here it is the ELF program header's field.
#undef p_type

namespace updatetest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes,
                       fs::perms perms = fs::perms(0644)) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  fs::permissions(p, perms);
}

inline std::string base64(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string sha256_of(const fs::path& p) {
  const std::string bytes = read_file(p);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string hex;
  char buf[3];
  for (unsigned char c : digest) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return hex;
}

// The version the tests' feed offers, and what a release of it is signed as.
inline constexpr const char* kOfferedVersion = "0.2.0";
inline std::string release_comment(const std::string& version) {
  return "brimcast " + version + " linux x86_64";
}

// The stand-in program's bytes, with `trailer` after them (which changes the
// file, not what it does): writes its arguments to "<argv[0]>.args".
inline std::string stand_in_program(const std::string& trailer) {
  return read_file(BRIMCAST_UPDATER_STAND_IN) + trailer;
}

// A copy of an ELF program with one header field set to `value`.
template <typename Field>
std::string with_elf_field(std::string elf, Field Elf64_Ehdr::*field, Field value) {
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  header.*field = value;
  std::memcpy(elf.data(), &header, sizeof header);
  return elf;
}
inline std::string with_elf_ident(std::string elf, int index, unsigned char value) {
  elf[static_cast<size_t>(index)] = static_cast<char>(value);
  return elf;
}

// A copy of a dynamically linked ELF program whose interpreter is a path that
// does not exist: execve() of it fails with ENOENT.
inline std::string with_missing_interpreter(std::string elf) {
  Elf64_Ehdr header;
  std::memcpy(&header, elf.data(), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, elf.data() + header.e_phoff + static_cast<size_t>(i) * header.e_phentsize,
                sizeof ph);
    if (ph.p_type != PT_INTERP)
      continue;
    const std::string missing = "/nonexistent/ld.so";
    EXPECT_LT(missing.size(), ph.p_filesz);
    std::memset(elf.data() + ph.p_offset, 0, ph.p_filesz);
    std::memcpy(elf.data() + ph.p_offset, missing.data(), missing.size());
    return elf;
  }
  ADD_FAILURE() << "the stand-in program has no interpreter";
  return elf;
}

inline bool run(const std::vector<std::string>& argv) {
  return shell::run_program(argv).succeeded();
}

// A throwaway key pair in `dir`, made by minisign without a password.
struct Key {
  fs::path pub;
  fs::path sec;
  std::string pub_text() const { return read_file(pub); }
  std::string pub_base64() const { return base64(pub_text()); }

  static Key make(const fs::path& dir, const std::string& name) {
    Key k{dir / (name + ".pub"), dir / (name + ".key")};
    EXPECT_TRUE(run({"minisign", "-G", "-W", "-f", "-p", k.pub.string(), "-s", k.sec.string()}))
        << "minisign -G failed (is Debian's minisign installed?)";
    return k;
  }

  // The signature file's text for `file`, signed as the release `version`.
  std::string sign(const fs::path& file, const std::string& version = kOfferedVersion) const {
    return sign_with_comment(file, release_comment(version));
  }

  // The signature file's text for `file` with this trusted comment; `legacy`
  // signs the whole file ("Ed") instead of its hash.
  std::string sign_with_comment(const fs::path& file, const std::string& trusted_comment,
                                bool legacy = false) const {
    fs::path sig = file.string() + ".minisig";
    fs::remove(sig);
    std::vector<std::string> argv = {"minisign", "-S",           "-s", sec.string(),
                                     "-m",       file.string(),  "-x", sig.string(),
                                     "-t",       trusted_comment};
    if (legacy)
      argv.push_back("-l");
    EXPECT_TRUE(run(argv)) << "minisign -S failed";
    return read_file(sig);
  }
};

// A loopback HTTP server with per-path handlers, on an ephemeral port.
class Server {
 public:
  Server() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // bind_to_any_port already listens: connections wait for the accept loop.
  }
  ~Server() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Server& raw() { return server_; }
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace updatetest
