// Semantic versions ("1.4.0", "2.0.0-beta.2+build.7") and their precedence, so
// the updater installs only what is strictly newer than the running program.
//
// Plain value type and pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  // Build metadata is parsed and dropped: it takes no part in precedence.
};

// No version is longer than this; a longer text is not taken for one.
inline constexpr std::size_t kMaxVersionLength = 64;

// Accepts MAJOR.MINOR.PATCH with optional "-prerelease" and "+build"; a
// leading "v" is allowed. Numbers carry no leading zeros; at most
// kMaxVersionLength characters in all.
Result<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace shell
