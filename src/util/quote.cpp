/*
 * Turns texts, lists and floating values into printable form. quote and escapeControls run the
 * same escaping loop and differ in whether the double quote and backslash are escaped too;
 * quoteList puts quoted items side by side. formatFloat stands apart and builds on std::to_chars.
 */
#include "util/quote.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "util/utf8.h"

namespace rvl {

namespace {

// Appends `s` to `out` with every character that is not graphic escaped; with `quoteMarks` also
// the double quote and the backslash, as inside a double-quoted literal.
void appendEscaped(std::string& out, std::string_view s, bool quoteMarks) {
  for (std::size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (!r.valid) {
      // Skips a single byte, so decoding resumes at the very next one and a valid character after
      // a stray byte survives.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    char32_t ch = r.ch;
    if (quoteMarks && (ch == '"' || ch == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(ch));
    } else if (isGraphic(ch)) {
      out.append(s.substr(i, r.size));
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
    i += r.size;
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  appendEscaped(out, s, true);
  out.push_back('"');
  return out;
}

std::string escapeControls(std::string_view s) {
  std::string out;
  appendEscaped(out, s, false);
  return out;
}

std::string quoteList(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += quote(list[i]);
  }
  out += ']';
  return out;
}

std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The shortest round-trip digits in scientific form tell the decimal exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  auto e = sci.find('e');
  // stoi accepts the sign and leading zeros: "1e+21" yields 21, "1e-05" yields -5.
  int exp = std::stoi(std::string(sci.substr(e + 1)));
  // 0.0001 has exponent -4 and stays plain; 0.00001 has -5 and becomes 1e-05.
  if (exp < -4 || exp >= 21) {
    std::string mant(sci.substr(0, e));
    return fmt::format("{}e{}{:02d}", mant, exp < 0 ? '-' : '+', std::abs(exp));
  }
  // Exponents here run from -4 to 20, so the plain digits fit easily in the buffer.
  res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr - buf);
}

}  // namespace rvl
