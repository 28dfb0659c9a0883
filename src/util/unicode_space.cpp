#include "util/unicode_space.h"

#include <cstddef>

namespace util {
namespace {

// Decodes the code point starting at s[i]; returns its length, or 0 for bytes that
// are not well-formed UTF-8 (those are never white space).
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size())
    return 0;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 0x2)
      return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  out = c;
  return len;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    const size_t len = decode_at(text, begin, c);
    if (len == 0 || !is_unicode_space(c))
      break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) >> 6) == 0x2)
      --start;
    char32_t c = 0;
    const size_t len = decode_at(text, start, c);
    if (len != end - start || !is_unicode_space(c))
      break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace util
