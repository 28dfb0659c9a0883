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

// \x1b for 0x1b; \u009b with four digits.
void append_hex_escape(std::string& out, char prefix, unsigned value, int digits) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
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

std::string escaped_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = code_point_at(text, i);
    if (!cp.well_formed) {
      // One byte at a time: the next may start a well-formed character.
      append_hex_escape(out, 'x', static_cast<unsigned char>(text[i]), 2);
      i += 1;
      continue;
    }
    switch (cp.value) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (cp.value < 0x80 && is_control(cp.value)) {
          append_hex_escape(out, 'x', static_cast<unsigned>(cp.value), 2);
        } else if (is_control(cp.value)) {
          append_hex_escape(out, 'u', static_cast<unsigned>(cp.value), 4);
        } else {
          out.append(text, i, cp.length);
        }
    }
    i += cp.length;
  }
  return out;
}

}  // namespace shell
