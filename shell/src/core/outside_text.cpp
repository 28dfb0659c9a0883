#include "shell/outside_text.h"

#include <algorithm>

#include "shell/utf8.h"

namespace shell {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kReplacement = "\uFFFD";

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string bounded_outside_text(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kOutsideTextChars * 4));
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = code_point_at(text, i);
    // The last place goes to the ellipsis when more follows than fits.
    if (chars == kOutsideTextChars - 1 && i + cp.length < text.size()) {
      return out.append(kEllipsis);
    }
    if (!cp.well_formed) {
      out += kReplacement;
    } else if (is_control(cp.value)) {
      out += ' ';
    } else {
      out.append(text, i, cp.length);
    }
    ++chars;
    i += cp.length;
  }
  return out;
}

}  // namespace shell
