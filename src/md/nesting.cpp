#include "md/nesting.h"

#include <algorithm>
#include <cstring>

namespace rvl::md {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

// Elements that never hold content, and those that the parser closes by itself when a sibling
// starts (so they do not pile up however many a page opens).
bool neverNests(std::string_view name) {
  return oneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                      "param", "source", "track", "wbr", "p", "li", "dt", "dd", "option",
                      "optgroup", "tr", "td", "th", "tbody", "thead", "tfoot", "colgroup",
                      "caption", "rb", "rt", "rp", "rtc", "html", "head", "body", "frame",
                      "keygen", "basefont", "bgsound", "image"});
}

// Elements whose content is text up to their own end tag.
bool isRawText(std::string_view name) {
  return oneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                      "noframes", "plaintext"});
}

struct Tag {
  size_t begin = 0;  // '<'
  size_t end = 0;    // one past '>'
  std::string name;  // lower case, empty for anything that is not an element tag
  bool closing = false;
  bool selfClosing = false;
};

// Reads the markup at `pos` (which holds '<'). Comments, doctypes and processing instructions
// come back with an empty name.
Tag readTag(std::string_view h, size_t pos) {
  Tag t;
  t.begin = pos;
  size_t i = pos + 1;
  if (h.substr(i, 3) == "!--") {
    size_t e = h.find("-->", i + 3);
    t.end = e == std::string_view::npos ? h.size() : e + 3;
    return t;
  }
  if (i < h.size() && (h[i] == '!' || h[i] == '?')) {
    size_t e = h.find('>', i);
    t.end = e == std::string_view::npos ? h.size() : e + 1;
    return t;
  }
  if (i < h.size() && h[i] == '/') {
    t.closing = true;
    ++i;
  }
  size_t nameStart = i;
  while (i < h.size() && isNameChar(h[i])) t.name += lower(h[i++]);
  if (i == nameStart || !((h[nameStart] >= 'a' && h[nameStart] <= 'z') || (h[nameStart] >= 'A' && h[nameStart] <= 'Z'))) {
    t.name.clear();
    t.end = pos + 1;  // a lone '<' is text
    return t;
  }
  // Attributes: skip to the '>' that is not inside quotes.
  char quote = 0;
  for (; i < h.size(); ++i) {
    char c = h[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      t.selfClosing = i > 0 && h[i - 1] == '/';
      t.end = i + 1;
      return t;
    }
  }
  t.end = h.size();
  return t;
}

// Whether a tag opens a level of nesting. "<div/>" does in HTML (the slash means nothing
// there); only inside SVG and MathML does a slash close the element at once.
bool opensLevel(const Tag& t, int foreign) {
  return !t.name.empty() && !t.closing && !neverNests(t.name) && !isRawText(t.name) &&
         !(t.selfClosing && foreign > 0);
}
bool closesLevel(const Tag& t) {
  return !t.name.empty() && t.closing && !neverNests(t.name) && !isRawText(t.name);
}

// Walks the tags of `h`, calling `onTag(tag, depth, opens)` with the depth before the tag;
// returns the deepest nesting seen.
template <class F>
int walkTags(std::string_view h, F&& onTag) {
  int depth = 0, deepest = 0, foreign = 0;
  size_t pos = 0;
  // An empty view may have no data at all, which memchr must not be given even for no bytes.
  while (pos < h.size()) {
    const void* lt = std::memchr(h.data() + pos, '<', h.size() - pos);
    if (!lt) break;
    pos = static_cast<const char*>(lt) - h.data();
    Tag t = readTag(h, pos);
    pos = t.end;
    bool opens = opensLevel(t, foreign);
    onTag(t, depth, opens);
    if (t.name == "svg" || t.name == "math") {
      if (!t.closing && !t.selfClosing) ++foreign;
      if (t.closing && foreign > 0) --foreign;
    }
    if (opens) {
      deepest = std::max(deepest, ++depth);
    } else if (closesLevel(t)) {
      if (depth > 0) --depth;
    } else if (!t.closing && isRawText(t.name)) {
      // Skip the text up to "</name" without looking for tags in it.
      size_t e = pos;
      while ((e = h.find("</", e)) != std::string_view::npos) {
        bool match = true;
        for (size_t k = 0; k < t.name.size() && match; ++k)
          match = e + 2 + k < h.size() && lower(h[e + 2 + k]) == t.name[k];
        if (match) break;
        e += 2;
      }
      pos = e == std::string_view::npos ? h.size() : e;
    }
  }
  return deepest;
}

}  // namespace

std::optional<std::string> flattenDeepNesting(std::string_view html) {
  if (walkTags(html, [](const Tag&, int, bool) {}) <= kMaxNesting) return std::nullopt;
  std::string out;
  out.reserve(html.size());
  size_t copied = 0;
  walkTags(html, [&](const Tag& t, int depth, bool opens) {
    bool drop = opens ? depth >= kMaxNesting : closesLevel(t) && depth > kMaxNesting;
    if (!drop) return;
    out.append(html.substr(copied, t.begin - copied));
    copied = t.end;
  });
  out.append(html.substr(copied));
  return out;
}

}  // namespace rvl::md
