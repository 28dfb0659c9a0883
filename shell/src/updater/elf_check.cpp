#include "shell/elf_check.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>

namespace shell {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kThisMachine = EM_X86_64;
constexpr const char* kThisMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr Elf64_Half kThisMachine = EM_AARCH64;
constexpr const char* kThisMachineName = "aarch64";
#else
#error "the updater knows no ELF machine for this processor"
#endif

}  // namespace

Status check_elf_for_this_machine(const std::filesystem::path& file) {
  const std::string refused = "the update is not a program for this machine: ";
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return Status::error("could not read " + file.string());
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got < EI_NIDENT || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return Status::error(refused + "not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS64)
    return Status::error(refused + "not a 64-bit ELF file");
  if (header.e_ident[EI_DATA] != ELFDATA2LSB)
    return Status::error(refused + "not a little-endian ELF file");
  if (got < sizeof header)
    return Status::error(refused + "the ELF header is cut short");
  // Both fields are little-endian, as this machine reads them.
  if (header.e_machine != kThisMachine) {
    return Status::error(refused + "built for ELF machine " + std::to_string(header.e_machine) +
                         ", not " + kThisMachineName);
  }
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
    return Status::error(refused + "ELF type " + std::to_string(header.e_type) +
                         " is not an executable");
  }
  return Status::ok();
}

}  // namespace shell
