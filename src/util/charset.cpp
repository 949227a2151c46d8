/*
 * Works out which encoding a page's bytes are in and converts them to UTF-8 through ICU. Labels
 * come from a Content-Type value or from a small scan of the page's meta tags, and one parser
 * reads the charset parameter in both places. openConverter turns a label into a converter or
 * null, and a null sends htmlToUtf8 on to its next source. Nothing is kept between calls: a
 * converter lives only as long as the call that opened it.
 */
#include "util/charset.h"

#include <unicode/ucnv.h>

#include <memory>
#include <optional>

#include "util/utf8.h"

namespace rvl {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folds only `a`, so `lowerB` must already be in lower case or its capitals never match.
bool equalsNoCase(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lowerB[i]) return false;
  return true;
}

size_t findNoCase(std::string_view s, std::string_view lowerNeedle, size_t from = 0) {
  for (size_t i = from; i + lowerNeedle.size() <= s.size(); ++i)
    if (equalsNoCase(s.substr(i, lowerNeedle.size()), lowerNeedle)) return i;
  return std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The value after "charset" and "=" in a Content-Type value or a meta's content attribute.
std::string charsetParameter(std::string_view s) {
  // A "charset" without "=" after it is passed over and the search goes on: in "charsets;
  // charset=x" the match at 0 fails on the "s", and the one at 10 gives "x".
  for (size_t at = findNoCase(s, "charset"); at != std::string_view::npos;
       at = findNoCase(s, "charset", at + 1)) {
    size_t i = at + 7;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') continue;
    ++i;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
      size_t end = s.find(s[i], i + 1);
      if (end == std::string_view::npos) return {};
      return std::string(trim(s.substr(i + 1, end - i - 1)));
    }
    size_t end = i;
    while (end < s.size() && !isSpace(s[end]) && s[end] != ';') ++end;
    return std::string(s.substr(i, end - i));
  }
  return {};
}

// Both are views into the scanned text and must not outlive it.
struct Attribute {
  std::string_view name, value;
};

// Reads one attribute of a tag from s[i]; nothing at the tag's end.
std::optional<Attribute> nextAttribute(std::string_view s, size_t& i) {
  while (i < s.size() && (isSpace(s[i]) || s[i] == '/')) ++i;
  if (i >= s.size() || s[i] == '>') return std::nullopt;
  // A stray "=" here gives an empty name, but its value is still consumed, so each call moves `i`
  // forward and the caller's loop ends.
  size_t start = i;
  while (i < s.size() && !isSpace(s[i]) && s[i] != '=' && s[i] != '>' && (s[i] != '/' || i == start)) ++i;
  Attribute a{s.substr(start, i - start), {}};
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i >= s.size() || s[i] != '=') return a;
  ++i;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
    size_t end = s.find(s[i], i + 1);
    // An unclosed quote takes the rest of the text. `i` then lands one past the size, which is why
    // the bounds checks use >= and not ==.
    if (end == std::string_view::npos) end = s.size();
    a.value = s.substr(i + 1, end - i - 1);
    i = end + 1;
  } else {
    start = i;
    while (i < s.size() && !isSpace(s[i]) && s[i] != '>') ++i;
    a.value = s.substr(start, i - start);
  }
  return a;
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// An ICU converter for a charset label, with the browsers' readings of a few labels.
Converter openConverter(std::string_view label) {
  std::string name(trim(label));
  for (char& c : name) c = lower(c);
  // ICU opens the platform's default converter for an empty name, which would hide that no label
  // was given.
  if (name.empty()) return nullptr;
  // The two sets differ in 0x80 to 0x9F: byte 0x93 is a curly quote in Windows-1252 but a control
  // character in ISO-8859-1.
  if (name == "iso-8859-1" || name == "latin1" || name == "l1" || name == "iso8859-1" ||
      name == "iso_8859-1" || name == "us-ascii" || name == "ascii" || name == "cp1252")
    name = "windows-1252";
  UErrorCode err = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err)) return nullptr;
  return c;
}

bool isUtf8(const Converter& c) { return ucnv_getType(c.get()) == UCNV_UTF8; }

bool isUtf16(const Converter& c) {
  UConverterType t = ucnv_getType(c.get());
  return t == UCNV_UTF16 || t == UCNV_UTF16_BigEndian || t == UCNV_UTF16_LittleEndian;
}

std::string convert(UConverter* from, std::string_view bytes) {
  // One input byte never becomes more than three bytes of UTF-8 (a two-byte UTF-16 unit that is
  // a whole character at most three either), so one pass suffices.
  std::string out(bytes.size() * 3 + 4, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, from, out.data(), static_cast<int32_t>(out.size()),
                                 bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  // After a failure `n` may be a needed length and not a written one, so it is zeroed before the
  // resize and the result is empty.
  if (U_FAILURE(err)) n = 0;
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::string charsetOfContentType(std::string_view contentType) {
  size_t semi = contentType.find(';');
  if (semi == std::string_view::npos) return {};
  return charsetParameter(contentType.substr(semi + 1));
}

std::string metaCharset(std::string_view html) {
  html = html.substr(0, 1024);
  for (size_t i = 0; i < html.size();) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt).starts_with("<!--")) {
      size_t end = html.find("-->", lt + 4);
      // A comment left open hides everything after it, so no later meta counts.
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    i = lt + 1;
    // The character after the name must end it, or "<metadata" would pass for a meta.
    if (!equalsNoCase(html.substr(lt, 5), "<meta") || lt + 5 >= html.size() ||
        !(isSpace(html[lt + 5]) || html[lt + 5] == '/'))
      continue;
    size_t at = lt + 5;
    // http-equiv and content may come in either order, so both are gathered and judged once the
    // tag's attributes are all read.
    bool httpEquiv = false;
    std::string fromContent, fromCharset;
    while (auto a = nextAttribute(html, at)) {
      if (equalsNoCase(a->name, "charset") && fromCharset.empty()) fromCharset = trim(a->value);
      if (equalsNoCase(a->name, "http-equiv")) httpEquiv = equalsNoCase(trim(a->value), "content-type");
      if (equalsNoCase(a->name, "content") && fromContent.empty()) fromContent = charsetParameter(a->value);
    }
    // Resuming behind the attributes keeps a "<" inside a quoted value from being taken for a tag.
    i = at;
    if (!fromCharset.empty()) return fromCharset;
    if (httpEquiv && !fromContent.empty()) return fromContent;
  }
  return {};
}

std::string htmlToUtf8(std::string_view html, std::string_view httpCharset) {
  const char* bom = nullptr;
  if (html.starts_with("\xEF\xBB\xBF")) return std::string(html.substr(3));
  // The label names the byte order because the mark that shows it is cut off before the
  // conversion.
  if (html.starts_with("\xFE\xFF")) bom = "UTF-16BE";
  if (html.starts_with("\xFF\xFE")) bom = "UTF-16LE";
  if (bom) return convert(openConverter(bom).get(), html.substr(2));

  Converter from = openConverter(httpCharset);
  if (!from) {
    from = openConverter(metaCharset(html));
    // A page that could read its own meta is not UTF-16 whatever the meta says.
    if (from && isUtf16(from)) from = openConverter("utf-8");
  }
  if (from && isUtf8(from)) return std::string(html);
  if (!from) {
    // The whole page is tested: a single malformed sequence makes all of it Windows-1252.
    if (isValidUtf8(html)) return std::string(html);
    from = openConverter("windows-1252");
  }
  return convert(from.get(), html);
}

}  // namespace rvl
