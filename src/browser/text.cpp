/*
 * Converts between UTF-8 and code points and writes text as escaped literals. Both decodeUtf8()
 * and quoteLiteral() step through the bytes with decodeOne(), which takes at least one byte per
 * call, so the loops end on malformed input too. The first turns a bad byte into a replacement
 * character, while the second uses the valid flag to print the byte itself.
 */
#include "browser/text.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace rvl::browser {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One decoded character and how many bytes it took; `valid` is false for a stray byte.
struct Decoded {
  char32_t ch;
  std::size_t size;
  bool valid;
};

Decoded decodeOne(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t n;
  char32_t ch;
  char32_t min;
  // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so they
  // fall through to the invalid case like a stray continuation byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, ch = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, ch = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1, false};
  }
  // A sequence cut off by the end of the text costs only its first byte; the rest are then
  // decoded, and rejected, one by one.
  if (i + n > s.size()) return {kReplacement, 1, false};
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {kReplacement, 1, false};
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    ch = (ch << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (ch < min || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return {kReplacement, 1, false};
  return {ch, n, true};
}

}  // namespace

std::u32string decodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decodeOne(text, i);
    out.push_back(d.ch);
    i += d.size;
  }
  return out;
}

// The value is not checked, so callers must pass a real character: a surrogate would come out as
// three bytes that decodeUtf8() rejects.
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
  // The space is a separator in Unicode, a category that the mask below leaves out.
  if (ch == ' ') return true;
  auto mask = U_GET_GC_MASK(static_cast<UChar32>(ch));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

std::string quoteLiteral(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decodeOne(text, i);
    if (!d.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    char32_t ch = d.ch;
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(ch));
    } else if (isGraphic(ch)) {
      out.append(text.substr(i, d.size));
    } else {
      switch (ch) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (ch < ' ' || ch == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(ch));
          } else if (ch < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(ch));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(ch));
          }
      }
    }
    i += d.size;
  }
  out.push_back('"');
  return out;
}

}  // namespace rvl::browser
