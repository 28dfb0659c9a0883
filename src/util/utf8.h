// UTF-8 checks for text that comes from outside (files, paths): the shell's, under
// the names the application's modules use.
#pragma once

#include "shell/utf8.h"

namespace util {

using shell::lossy_utf8;
using shell::valid_utf8;

}  // namespace util
