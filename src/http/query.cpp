/*
 * Turns query and form text into key/value pairs, and plain text into its escaped form. parseQuery
 * cuts the raw text at '&' and '=' first and decodes each piece afterwards, so an escaped
 * separator such as %26 ends up inside a value instead of dividing it. Decoded strings are raw
 * bytes in whatever character set was sent; making them UTF-8 is formText's separate step, which
 * parseQuery leaves to its caller.
 */
#include "http/query.h"

#include <algorithm>
#include <array>

#include "util/utf8.h"

namespace rvl {
namespace {

// %XX becomes its byte, and '+' a blank when `plusIsBlank`; nothing when a '%' is not followed by
// two hex digits.
std::optional<std::string> unescape(std::string_view s, bool plusIsBlank) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plusIsBlank) {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Windows-1252 bytes 0x80 to 0x9F; the five it leaves undefined stand for the C1 controls.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string formText(std::string value) {
  if (isValidUtf8(value)) return value;
  std::string out;
  out.reserve(value.size() * 2);
  for (unsigned char c : value) {
    // Bytes from 0xA0 up equal their Unicode code points, so only 0x80 to 0x9F need the table:
    // 0x93 takes entry 19, U+201C.
    char32_t ch = c >= 0x80 && c <= 0x9F ? kWindows1252High[c - 0x80] : c;
    out += encodeUtf8(ch);
  }
  return out;
}

void appendQueryEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c)
      plain[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    return plain;
  }();
  // Html mode writes one of these for every link of a page: runs of plain bytes go in one append.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t run = i;
    while (run < s.size() && kPlain[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s, i, run - i);
    // The text ended in plain bytes; s[run] below would lie past its end.
    if (run == s.size()) break;
    const auto c = static_cast<unsigned char>(s[run]);
    if (c == ' ') {
      out += '+';
    } else {
      // 0xE9 gives 'E' and '9'. The array has no terminating zero, hence the explicit length in
      // the append.
      const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, 3);
    }
    i = run + 1;
  }
}

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendQueryEscaped(out, s);
  return out;
}

std::optional<std::string> queryUnescape(std::string_view s) { return unescape(s, true); }

std::optional<std::string> percentDecode(std::string_view s) { return unescape(s, false); }

FormValues parseQuery(std::string_view query) {
  FormValues out;
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // The last pair has no '&' behind it: for "b=2" pair.size() + 1 is 4, and removing more than
    // the 3 characters left would be undefined.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::string_view key = pair, value;
    // Only the first '=' divides, so "a=b=c" gives "a" and "b=c"; without one the value stays
    // empty.
    if (auto eq = pair.find('='); eq != std::string_view::npos) {
      key = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    auto k = queryUnescape(key);
    auto v = queryUnescape(value);
    if (k && v) out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

std::string formValue(const FormValues& values, std::string_view key) {
  for (const auto& [k, v] : values) {
    if (k == key) return v;
  }
  return {};
}

}  // namespace rvl
