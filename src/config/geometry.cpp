/*
 * Reads a geometry with one cursor that parseGeom and scanInt share. parseGeom checks the
 * separators itself and leaves blanks, sign and digits to scanInt, which moves the cursor past
 * what it took; the first failure ends the parse.
 */
#include "config/geometry.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include "util/quote.h"

namespace rvl {
namespace {

// Reads one signed decimal integer at `pos`, after optional blanks, as a formatted scanner does.
Result<std::int64_t> scanInt(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
  if (pos >= s.size()) return fail("unexpected EOF");
  std::size_t start = pos;
  if (s[pos] == '+' || s[pos] == '-') ++pos;
  std::size_t digits = pos;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
  if (pos == digits) return fail("expected integer");
  std::string_view token = s.substr(start, pos - start);
  // std::from_chars takes a minus but no plus, so "+600" is converted from "600"; the error text
  // below still quotes the sign.
  std::string_view number = token.front() == '+' ? token.substr(1) : token;
  std::int64_t value = 0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    return fail(fmt::format("parsing {}: value out of range", quote(token)));
  }
  return value;
}

}  // namespace

Result<Geom> parseGeom(std::string_view text) {
  std::int64_t values[3];
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size()) return fail("unexpected EOF");
      // Blanks are skipped only ahead of a number, so "1152x 600x216" reads while "1152 x600x216"
      // fails here.
      if (text[pos] != 'x') return fail("input does not match format");
      ++pos;
    }
    RVL_TRY(v, scanInt(text, pos));
    values[i] = v;
  }
  return Geom{values[0], values[1], values[2]};
}

std::string formatGeom(const Geom& g) { return fmt::format("{{w:{} h:{} c:{}}}", g.w, g.h, g.c); }

}  // namespace rvl
