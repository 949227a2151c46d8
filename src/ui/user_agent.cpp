/*
 * Judges from the User-Agent text alone whether a browser displays pictures: three browsers are
 * known by their prefix, and Links by the last item inside its parentheses.
 */
#include "ui/user_agent.h"

#include <algorithm>

namespace rvl {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "80x25": digits, 'x', digits.
bool isTerminalSize(std::string_view s) {
  auto x = s.find('x');
  // Both sides need at least one character, since all_of accepts an empty range: "80x" and the
  // driver name "x" stop here, while "80x25" goes on to the digit checks.
  if (x == 0 || x == std::string_view::npos || x + 1 == s.size()) return false;
  return std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(x), isDigit) &&
         std::all_of(s.begin() + static_cast<std::ptrdiff_t>(x) + 1, s.end(), isDigit);
}

}  // namespace

bool linksInTextMode(std::string_view ua) {
  if (!ua.starts_with("Links (")) return false;
  auto close = ua.find(')');
  if (close == std::string_view::npos) return false;
  std::string_view items = ua.substr(0, close);
  auto semicolon = items.rfind(';');
  if (semicolon == std::string_view::npos) return false;
  std::string_view last = items.substr(semicolon + 1);
  while (last.starts_with(' ')) last.remove_prefix(1);
  // "dump" is links -dump, which prints the page as text.
  return last == "text" || last == "dump" || isTerminalSize(last);
}

bool showsNoPictures(std::string_view ua) {
  return ua.starts_with("Lynx/") || ua.starts_with("w3m/") || ua.starts_with("ELinks") ||
         linksInTextMode(ua);
}

}  // namespace rvl
