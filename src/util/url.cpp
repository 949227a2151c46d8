/*
 * Parses http and https addresses much as browsers do and resolves references against a base
 * address. parse cleans the text, takes off the scheme and hands the remainder to
 * parseAuthorityAndTail, which checks host and port and lets setTail normalise and encode path,
 * query and fragment. resolve turns a reference into a new authority or a new tail for a copy of
 * the base, and Url::str joins the parts again. For other schemes, parse keeps what follows the
 * colon unparsed in path.
 */
#include "util/url.h"

#include <vector>

namespace rvl::url {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isSlash(char c) { return c == '/' || c == '\\'; }
// Compares exactly, so callers lower the scheme first.
bool isSpecial(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Browsers strip leading and trailing C0 controls and spaces and drop every tab and newline
// before they look at an address, so "  /a\n/b " means "/a/b".
std::string clean(std::string_view in) {
  size_t b = 0, e = in.size();
  while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out += in[i];
  return out;
}

// Length of a leading "scheme:" (without the colon), or 0 when there is none.
size_t schemeLength(std::string_view s) {
  // A dot or digit may be part of a scheme, so "example.com:80" counts as having one, of length
  // 11; "a/b:c" has none, because the slash comes before the colon.
  if (s.empty() || !isAlpha(s[0])) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == ':') return i;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

enum class Set { Path, Query, Fragment };

// Percent-encodes what a browser encodes in each part: controls, space, non-ASCII bytes and the
// few characters that would end or confuse the part. Existing escapes are kept as they are.
void appendEncoded(std::string& out, std::string_view s, Set set) {
  static const char* hex = "0123456789ABCDEF";
  for (char ch : s) {
    // As unsigned, a UTF-8 byte such as 0xC3 compares as 195 and splits into hex digits 12 and 3,
    // giving %C3; a signed char could be negative.
    auto c = static_cast<unsigned char>(ch);
    bool enc = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>';
    switch (set) {
      case Set::Path: enc = enc || c == '#' || c == '?' || c == '`' || c == '{' || c == '}'; break;
      case Set::Query: enc = enc || c == '#' || c == '\''; break;
      case Set::Fragment: enc = enc || c == '`'; break;
    }
    if (enc) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
}

bool isSingleDot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Four characters are one plain and one escaped dot in either order, six are two escaped dots, as
// in "%2e%2E".
bool isDoubleDot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4 && s[0] == '.') return isSingleDot(s.substr(1));
  if (s.size() == 4 && s[3] == '.') return isSingleDot(s.substr(0, 3));
  if (s.size() == 6) return isSingleDot(s.substr(0, 3)) && isSingleDot(s.substr(3));
  return false;
}

// Normalises an absolute path: backslashes count as slashes, "." and ".." segments are applied,
// a trailing "." or ".." leaves a trailing slash.
std::string normalisePath(std::string_view p) {
  // Views into `p`, encoded when the result is joined. "/a/b/../c" collects a and b, drops b, adds
  // c and gives "/a/c"; "/a/b/.." gives "/a/". Empty segments stay, so "/a//b" is unchanged.
  std::vector<std::string_view> segs;
  size_t i = 1;  // p[0] is the leading slash
  while (true) {
    size_t j = i;
    while (j < p.size() && !isSlash(p[j])) ++j;
    std::string_view seg = p.substr(i, j - i);
    bool last = j >= p.size();
    if (isDoubleDot(seg)) {
      // At the root there is nothing to drop, so ".." cannot climb above it: "/../a" gives "/a".
      if (!segs.empty()) segs.pop_back();
      if (last) segs.emplace_back();
    } else if (isSingleDot(seg)) {
      if (last) segs.emplace_back();
    } else {
      segs.push_back(seg);
    }
    if (last) break;
    i = j + 1;
  }
  std::string out;
  out.reserve(p.size());
  for (auto seg : segs) {
    out += '/';
    appendEncoded(out, seg, Set::Path);
  }
  if (out.empty()) out += '/';
  return out;
}

// Fills path, query and fragment of `u` from "path?query#fragment"; an empty path becomes "/".
void setTail(Url& u, std::string_view tail) {
  // The fragment is cut off first because a "?" after "#" belongs to it: "/a#b?c" has the fragment
  // "b?c" and no query.
  size_t hash = tail.find('#');
  std::string_view beforeHash = tail.substr(0, hash);
  if (hash != std::string_view::npos) {
    u.fragment.emplace();
    appendEncoded(*u.fragment, tail.substr(hash + 1), Set::Fragment);
  } else {
    u.fragment.reset();
  }
  size_t q = beforeHash.find('?');
  if (q != std::string_view::npos) {
    // An empty query differs from none: "/a?" keeps its question mark when str writes it back.
    u.query.emplace();
    appendEncoded(*u.query, beforeHash.substr(q + 1), Set::Query);
  } else {
    u.query.reset();
  }
  std::string_view path = beforeHash.substr(0, q);
  if (path.empty() || !isSlash(path[0])) {
    std::string withSlash = "/";
    withSlash += path;
    u.path = normalisePath(withSlash);
  } else {
    u.path = normalisePath(path);
  }
}

bool hostCharAllowed(char c) {
  switch (c) {
    case ' ': case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return false;
    default:
      return static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
  }
}

// Parses "//authority/..." style remainder of an http(s) address (slashes already skipped).
std::optional<Url> parseAuthorityAndTail(std::string scheme, std::string_view rest) {
  size_t end = 0;
  while (end < rest.size() && !isSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  std::string_view auth = rest.substr(0, end);
  Url u;
  u.scheme = std::move(scheme);
  // The last "@" ends the user part, so "a@b@c" names host "c" with userinfo "a@b".
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    u.userinfo = std::string(auth.substr(0, at));
    auth.remove_prefix(at + 1);
  }
  std::string_view host = auth, port;
  // A bracketed IPv6 address holds colons of its own, so the port is looked for after the closing
  // bracket. The host keeps its brackets.
  if (!auth.empty() && auth[0] == '[') {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = auth.substr(0, close + 1);
    std::string_view after = auth.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    // With two colons, as in "a:1:2", the host becomes "a:1", which hostCharAllowed then refuses.
    size_t colon = auth.rfind(':');
    if (colon != std::string_view::npos) {
      host = auth.substr(0, colon);
      port = auth.substr(colon + 1);
    }
    for (char c : host)
      if (!hostCharAllowed(c)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) u.host += lower(c);
  for (char c : port)
    if (!isDigit(c)) return std::nullopt;
  // Leading zeros go, so "0080" becomes "80" and "000" becomes "0"; an empty port stays empty.
  size_t digits = port.find_first_not_of('0');
  std::string_view p = digits == std::string_view::npos ? (port.empty() ? "" : "0") : port.substr(digits);
  // Two texts of five digits compare as their numbers do, so "70000" is refused without a
  // conversion that could overflow.
  if (p.size() > 5 || (p.size() == 5 && p > "65535")) return std::nullopt;
  bool isDefault = (u.scheme == "http" && p == "80") || (u.scheme == "https" && p == "443");
  if (!isDefault) u.port = std::string(p);
  setTail(u, rest.substr(end));
  return u;
}

std::string_view skipSlashes(std::string_view s) {
  while (!s.empty() && isSlash(s[0])) s.remove_prefix(1);
  return s;
}

}  // namespace

std::string Url::str() const {
  std::string out = scheme;
  out += ':';
  if (!isSpecial(scheme)) {
    // parse put the whole remainder, any "?" or "#" included, into path.
    out += path;
    return out;
  }
  out += "//";
  if (!userinfo.empty()) {
    out += userinfo;
    out += '@';
  }
  out += host;
  if (!port.empty()) {
    out += ':';
    out += port;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::optional<Url> parse(std::string_view address) {
  std::string s = clean(address);
  size_t n = schemeLength(s);
  if (n == 0) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < n; ++i) scheme += lower(s[i]);
  // A view into `s`, which lives until the return; the parts are copied into the Url.
  std::string_view rest = std::string_view(s).substr(n + 1);
  if (!isSpecial(scheme)) {
    Url u;
    u.scheme = std::move(scheme);
    u.path = std::string(rest);
    return u;
  }
  return parseAuthorityAndTail(std::move(scheme), skipSlashes(rest));
}

std::optional<std::string> resolve(std::string_view base, std::string_view ref) {
  std::optional<Url> b = parse(base);
  if (!b || !isSpecial(b->scheme)) return std::nullopt;
  return resolve(*b, ref);
}

std::optional<std::string> resolve(const Url& b, std::string_view ref) {
  std::string r = clean(ref);
  std::string_view rv = r;
  if (size_t n = schemeLength(rv); n > 0) {
    std::string scheme;
    for (size_t i = 0; i < n; ++i) scheme += lower(rv[i]);
    // Such a reference, "mailto:" for one, stands by itself and is returned cleaned but otherwise
    // unparsed.
    if (!isSpecial(scheme)) return r;
    std::string_view rest = rv.substr(n + 1);
    // "http:page.html" on an http page is relative, as in browsers; elsewhere it names a host.
    if (scheme != b.scheme || (!rest.empty() && isSlash(rest[0]))) {
      auto u = parseAuthorityAndTail(std::move(scheme), skipSlashes(rest));
      if (!u) return std::nullopt;
      return u->str();
    }
    rv = rest;
  }
  // Scheme, userinfo, host and port carry over from the base; the branches below replace the rest.
  Url u = b;
  // Must be tested before the single slash below, or "//host/a" would be taken for a path on the
  // base's host.
  if (rv.size() >= 2 && isSlash(rv[0]) && isSlash(rv[1])) {
    auto v = parseAuthorityAndTail(b.scheme, skipSlashes(rv));
    if (!v) return std::nullopt;
    return v->str();
  }
  if (rv.empty()) {
    // An empty reference means the base itself, query included, without its fragment.
    u.fragment.reset();
  } else if (rv[0] == '#') {
    std::string tail = b.path;
    if (b.query) {
      tail += '?';
      tail += *b.query;
    }
    tail += rv;
    // Parts of the base that are already encoded pass through unchanged, since "%" is not escaped
    // again.
    setTail(u, tail);
  } else if (rv[0] == '?') {
    std::string tail = b.path;
    tail += rv;
    setTail(u, tail);
  } else if (isSlash(rv[0])) {
    setTail(u, rv);
  } else {
    // Keeps the base path up to its last slash: "/a/b" with "../d" merges to "/a/../d", which
    // setTail reduces to "/d".
    std::string merged = b.path.substr(0, b.path.rfind('/') + 1);
    merged += rv;
    setTail(u, merged);
  }
  return u.str();
}

// "[::1]" gives "::1". The result views the argument's text, which must outlive it.
std::string_view bareHost(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace rvl::url
