/*
 * Turns duration text into nanoseconds and back, with no state kept between calls. Parsing takes
 * off the sign, then adds up number and unit pairs in a double until the text is used up.
 * Formatting works on the unsigned magnitude with integer arithmetic, so it loses no digits, and
 * puts the sign in front.
 */
#include "util/duration.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "util/quote.h"

namespace rvl {

Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  auto invalid = [&] { return fail(fmt::format("invalid duration {}", quote(text))); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A bare zero is the one number allowed without a unit; the sign is already gone, so "-0" passes
  // too.
  if (s == "0") return std::chrono::nanoseconds::zero();
  if (s.empty()) return invalid();
  // The micro sign and the Greek letter mu look alike but are different characters, so both
  // spellings are listed.
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"ns", 1},   {"us", 1e3},         {"\u00b5s", 1e3}, {"\u03bcs", 1e3},
      {"ms", 1e6}, {"s", 1e9},          {"m", 60e9},      {"h", 3600e9},
  };
  double total = 0;
  while (!s.empty()) {
    std::size_t n = 0;
    while (n < s.size() && (std::isdigit(static_cast<unsigned char>(s[n])) || s[n] == '.')) ++n;
    std::string number(s.substr(0, n));
    // "1.2.3s" and ".s" fail here, while "1.s" and ".5s" go through.
    if (number.empty() || number == "." || std::ranges::count(number, '.') > 1) return invalid();
    double v = 0;
    std::from_chars(number.data(), number.data() + number.size(), v);
    s.remove_prefix(n);
    // The unit runs to the next digit or point and must match whole, so "ms" is never read as "m".
    std::size_t u = 0;
    while (u < s.size() && !std::isdigit(static_cast<unsigned char>(s[u])) && s[u] != '.') ++u;
    std::string_view unit = s.substr(0, u);
    auto it = std::ranges::find_if(kUnits, [&](const auto& p) { return p.first == unit; });
    if (it == std::end(kUnits)) return invalid();
    // Units may come in any order or repeat: "1m30s" adds 60e9 and 30e9 to give 90e9.
    total += v * it->second;
    s.remove_prefix(u);
  }
  // Kept just below the int64_t maximum of about 9.22e18, so that neither the rounding nor the
  // negation overflows.
  if (total > 9.2e18) return invalid();
  auto ns = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(total)));
  return negative ? -ns : ns;
}

std::string formatDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  // Negating after the cast to unsigned also works for the smallest int64_t, which has no positive
  // counterpart.
  std::uint64_t u = ns < 0 ? -static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
  // Below a second the largest fitting small unit is used, above it h, m and s with fractions.
  auto frac = [](std::uint64_t v, std::uint64_t unit) {
    std::string s = std::to_string(v / unit);
    if (std::uint64_t rest = v % unit) {
      // The remainder is padded to as many digits as the unit has zeros: 1050 ns leaves 50,
      // written "050", and gives "1.05µs". This needs a unit that is a power of ten.
      std::string digits = fmt::format("{:0{}}", rest, std::to_string(unit).size() - 1);
      while (digits.back() == '0') digits.pop_back();
      s += "." + digits;
    }
    return s;
  };
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + frac(u, 1000) + "\u00b5s";
  if (u < 1000000000) return sign + frac(u, 1000000) + "ms";
  std::string out = sign;
  std::uint64_t hours = u / 3600000000000ULL;
  u %= 3600000000000ULL;
  std::uint64_t minutes = u / 60000000000ULL;
  u %= 60000000000ULL;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Minutes are written after hours even when zero, so one hour reads "1h0m0s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + frac(u, 1000000000) + "s";
}

}  // namespace rvl
