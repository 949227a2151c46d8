/*
 * Copies text byte by byte, replacing five markup characters; the & of a reference already present
 * is escaped again, so call it once per text.
 */
#include "util/html_escape.h"

namespace rvl {

std::string escapeHtml(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace rvl
