#include "shell/semver.h"

#include <algorithm>
#include <optional>

#include "shell/outside_text.h"

namespace shell {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0') || s.size() > 19)
    return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s)
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

bool identifier_ok(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok)
      return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos)
      return parts;
    start = at + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const std::string bad = "\"" + bounded_outside_text(text) + "\" is not a semantic version";
  if (text.size() > kMaxVersionLength)
    return Error{bad};
  std::string_view s = text;
  if (!s.empty() && s.front() == 'v')
    s.remove_prefix(1);
  if (size_t plus = s.find('+'); plus != std::string_view::npos) {
    for (auto id : split(s.substr(plus + 1), '.')) {
      if (!identifier_ok(id))
        return Error{bad};
    }
    s = s.substr(0, plus);
  }
  SemVer v;
  if (size_t dash = s.find('-'); dash != std::string_view::npos) {
    for (auto id : split(s.substr(dash + 1), '.')) {
      if (!identifier_ok(id) || (all_digits(id) && !number(id)))
        return Error{bad};
      v.prerelease.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  auto core = split(s, '.');
  if (core.size() != 3)
    return Error{bad};
  auto major = number(core[0]);
  auto minor = number(core[1]);
  auto patch = number(core[2]);
  if (!major || !minor || !patch)
    return Error{bad};
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major))
    return c;
  if (int c = cmp(a.minor, b.minor))
    return c;
  if (int c = cmp(a.patch, b.patch))
    return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
  for (size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const std::string& x = a.prerelease[i];
    const std::string& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    int c = 0;
    if (xn && yn) {
      c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else {
      c = x.compare(y);
    }
    if (c != 0)
      return c < 0 ? -1 : 1;
  }
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace shell
