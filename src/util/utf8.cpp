/*
 * Converts between UTF-8 bytes and code points and tells which characters can stand in text.
 * Decoding and validation share decodeRune, so they agree on what is malformed. A bad byte takes
 * up one position and the scan resumes at the next byte, so the loops always move forward.
 */
#include "util/utf8.h"

#include <unicode/uchar.h>

namespace rvl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// The lead byte gives the length and the top bits; each later byte adds six more. E2 82 AC starts
// with 2, then becomes 0x82, then U+20AC.
Rune decodeRune(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t n;
  char32_t ch;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, ch = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, ch = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  // A sequence cut short by the end of the text gives up only its first byte.
  if (i + n > s.size()) return {kReplacement, 1, false};
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {kReplacement, 1, false};
    ch = (ch << 6) | (b & 0x3F);
  }
  // E0 80 80 has the right shape but yields 0, below the 0x800 that three bytes must reach.
  if (ch < min || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return {kReplacement, 1, false};
  return {ch, n, true};
}

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    Rune r = decodeRune(text, i);
    out.push_back(r.ch);
    i += r.size;
  }
  return out;
}

std::string encodeUtf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
  return out;
}

bool isGraphic(char32_t ch) {
  if (ch == ' ') return true;
  // ICU's general category decides; other separators, such as U+00A0, and control characters fail.
  auto mask = U_GET_GC_MASK(static_cast<UChar32>(ch));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    Rune r = decodeRune(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

}  // namespace rvl
