// Whether a file is a program this machine can run: an ELF executable (or
// position-independent executable) of this machine's class, byte order and
// processor. The updater asks it before a new executable replaces the running
// one, so a package built for elsewhere is refused instead of installed.
//
// A free function; any thread may call it.
#pragma once

#include <filesystem>

#include "shell/result.h"

namespace shell {

// Reads the ELF header: ELFCLASS64, little-endian, this processor (EM_X86_64 on
// x86-64), type ET_EXEC or ET_DYN. The error says what the file is instead.
Status check_elf_for_this_machine(const std::filesystem::path& file);

}  // namespace shell
