#include "md/links.h"

#include "md/writer.h"

namespace rvl::md {
namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

// Alt texts and titles: white space collapsed, characters that would end or open markup escaped.
void appendEscapedLabel(std::string& out, std::string_view s, std::string_view special) {
  bool space = false;
  size_t start = out.size();
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (isAsciiSpace(c)) {
      space = true;
      continue;
    }
    if (space && out.size() > start) out += ' ';
    space = false;
    if (special.find(c) != std::string_view::npos || (c == '&' && looksLikeEntity(s, i)))
      out += '\\';
    out += c;
  }
}

// A destination that stays one destination: bare with parentheses escaped, or in angle
// brackets when it holds spaces. Pipes are escaped because table rows split on them first.
void appendDestination(std::string& out, std::string_view dest) {
  bool pointy = dest.empty();
  for (char c : dest)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) pointy = true;
  if (pointy) out += '<';
  for (size_t i = 0; i < dest.size(); ++i) {
    char c = dest[i];
    if (c == '\n' || c == '\r') {
      out += c == '\n' ? "%0A" : "%0D";
      continue;
    }
    bool esc = c == '\\' || c == '<' || c == '>' || c == '|' ||
               (!pointy && (c == '(' || c == ')')) ||
               (c == '&' && looksLikeEntity(dest, i));
    if (esc) out += '\\';
    out += c;
  }
  if (pointy) out += '>';
}

void appendTitle(std::string& out, std::string_view title) {
  if (title.find_first_not_of(" \t\n\r\f") == std::string_view::npos) return;
  out += " \"";
  appendEscapedLabel(out, title, "\"\\|");
  out += '"';
}

}  // namespace rvl::md
