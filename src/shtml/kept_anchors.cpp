/*
 * Writes anchor names and link fragments in one shared encoding, and swaps anchor tokens in
 * rendered HTML for named anchors. fragmentName undoes percent-escapes and then calls anchorName,
 * which placeAnchors also uses, so both ends of a link agree. placeAnchors makes one forward pass,
 * with tokenAt parsing a token as the nonce, a decimal index and 'z'.
 */
#include "shtml/kept_anchors.h"

#include <charconv>
#include <optional>
#include <vector>

namespace rvl::shtml {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool keptAsIs(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The piece that the token at `at` names, and where the token ends; nothing when no token of
// `anchors` starts there.
std::optional<std::size_t> tokenAt(std::string_view html, std::size_t at, const md::AnchorNames& anchors,
                                   std::size_t& end) {
  if (html.substr(at, anchors.nonce.size()) != anchors.nonce) return std::nullopt;
  const char* digits = html.data() + at + anchors.nonce.size();
  const char* last = html.data() + html.size();
  std::size_t index = 0;
  auto [stop, ec] = std::from_chars(digits, last, index);
  // The end check must come before the 'z' is read. With 13 names, "12z" after the nonce gives
  // index 12, while "13z" is rejected.
  if (ec != std::errc() || stop == last || *stop != 'z' || index >= anchors.names.size()) return std::nullopt;
  end = static_cast<std::size_t>(stop - html.data()) + 1;
  return index;
}

}  // namespace

std::string anchorName(std::string_view raw) {
  raw = raw.substr(0, kMaxAnchorBytes);
  std::string out;
  out.reserve(raw.size());
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      out += ch;
    } else {
      // The dot is itself escaped, as ".2E", so different names within the length limit stay
      // different; a space becomes ".20".
      out += '.';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string fragmentName(std::string_view fragment) {
  std::string raw;
  raw.reserve(fragment.size());
  for (std::size_t i = 0; i < fragment.size(); ++i) {
    // An incomplete or invalid escape stays as text: "%41" becomes 'A', but a final "%4" keeps its
    // '%', which anchorName then writes as ".25".
    if (fragment[i] == '%' && i + 2 < fragment.size() && hexValue(fragment[i + 1]) >= 0 &&
        hexValue(fragment[i + 2]) >= 0) {
      raw += static_cast<char>(hexValue(fragment[i + 1]) * 16 + hexValue(fragment[i + 2]));
      i += 2;
    } else {
      raw += fragment[i];
    }
  }
  return anchorName(raw);
}

std::string placeAnchors(std::string_view html, const md::AnchorNames& anchors) {
  // An empty nonce would match at every position without moving the loop forward.
  if (anchors.names.empty() || anchors.nonce.empty()) return std::string(html);
  constexpr std::string_view open = "<p>", close = "</p>";
  std::string out;
  out.reserve(html.size() + anchors.names.size() * 24);
  std::size_t at = 0;    // copied up to here
  std::size_t seen = 0;  // whether a tag is open is known up to here
  bool inTag = false;
  std::vector<std::size_t> run;
  while (true) {
    std::size_t found = html.find(anchors.nonce, at);
    if (found == std::string_view::npos) break;
    // The renderer escapes every '<' and '>' of text and attribute values, so these two alone
    // tell whether the token stands in a tag.
    for (; seen < found; ++seen) {
      if (html[seen] == '<') inTag = true;
      if (html[seen] == '>') inTag = false;
    }
    run.clear();
    std::size_t end = found;
    // Adjoining tokens form one run; end moves only after a token parses, so it stops just past
    // the last.
    for (std::size_t next = 0; auto index = tokenAt(html, end, anchors, next); end = next) run.push_back(*index);
    if (run.empty() || inTag) {
      out.append(html.substr(at, found + anchors.nonce.size() - at));
      at = found + anchors.nonce.size();
      continue;
    }
    std::size_t from = found, to = end;
    // The first test keeps from at or after at: bytes before at are already copied, and the length
    // from - at would wrap.
    if (found >= at + open.size() && html.substr(found - open.size(), open.size()) == open &&
        html.substr(end, close.size()) == close) {
      from -= open.size();
      to += close.size();
    }
    out.append(html.substr(at, from - at));
    // anchorName leaves no quote or angle bracket, so the name needs no HTML escaping.
    for (std::size_t index : run) out += "<A NAME=\"" + anchorName(anchors.names[index]) + "\"></A>";
    at = to;
  }
  out.append(html.substr(at));
  return out;
}

}  // namespace rvl::shtml
