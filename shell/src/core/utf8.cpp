#include "shell/utf8.h"

#include <cstdint>

namespace shell {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char32_t kReplacementCodePoint = 0xFFFD;

}  // namespace

CodePoint code_point_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const CodePoint bad{kReplacementCodePoint, 1, false};
  if (c < 0x80) {
    return CodePoint{c, 1, true};
  }
  std::size_t n = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    return bad;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      return CodePoint{kReplacementCodePoint, k, false};
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return bad;
  }
  return CodePoint{cp, n + 1, true};
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = code_point_at(s, i);
    if (!cp.well_formed) {
      return false;
    }
    i += cp.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint cp = code_point_at(s, i);
    if (cp.well_formed) {
      out.append(s, i, cp.length);
    } else {
      out += kReplacement;
    }
    i += cp.length;
  }
  return out;
}

}  // namespace shell
