#include "imaging/svg_sniff.h"

#include <algorithm>
#include <string_view>

namespace rvl::imaging {
namespace {

// The part of a file that is looked at; a real drawing's <svg> tag comes far sooner.
constexpr std::size_t kLookedAt = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips `open` ... `close` at s[i]; false when s[i] does not start with `open`. An unclosed part
// runs to the end of what is looked at.
bool skipPart(std::string_view s, std::size_t& i, std::string_view open, std::string_view close) {
  if (s.substr(i, open.size()) != open) return false;
  std::size_t end = s.find(close, i + open.size());
  i = end == std::string_view::npos ? s.size() : end + close.size();
  return true;
}

// Skips a quoted text at s[i] (a system or public identifier, an attribute default, an entity
// value); false when s[i] is no quote.
bool skipQuoted(std::string_view s, std::size_t& i) {
  if (s[i] != '"' && s[i] != '\'') return false;
  std::size_t end = s.find(s[i], i + 1);
  i = end == std::string_view::npos ? s.size() : end + 1;
  return true;
}

enum class Doctype { none, skipped, refused };

// Skips a doctype at s[i] with its internal subset, the markup declarations between "[" and "]".
Doctype skipDoctype(std::string_view s, std::size_t& i) {
  std::string_view head = s.substr(i, 9);
  if (head != "<!DOCTYPE" && head != "<!doctype") return Doctype::none;
  i += head.size();
  bool inSubset = false;
  while (i < s.size()) {
    if (skipQuoted(s, i)) continue;
    if (!inSubset) {
      if (s[i] == '[') inSubset = true;
      if (s[i++] == '>') return Doctype::skipped;
      continue;
    }
    if (skipPart(s, i, "<!--", "-->") || skipPart(s, i, "<?", "?>")) continue;
    // General and parameter entities alike.
    if (s.substr(i, 8) == "<!ENTITY") return Doctype::refused;
    if (s[i++] == ']') inSubset = false;
  }
  return Doctype::refused;  // no end within what is looked at: nothing to go by
}

}  // namespace

bool looksLikeSvg(Bytes bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kLookedAt));
  std::size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (skipPart(s, i, "<?", "?>") || skipPart(s, i, "<!--", "-->")) continue;
    Doctype doctype = skipDoctype(s, i);
    if (doctype == Doctype::refused) return false;
    if (doctype == Doctype::skipped) continue;
    break;
  }
  return s.substr(i, 4) == "<svg" && i + 4 < s.size() &&
         (isSpace(s[i + 4]) || s[i + 4] == '>' || s[i + 4] == '/');
}

}  // namespace rvl::imaging
