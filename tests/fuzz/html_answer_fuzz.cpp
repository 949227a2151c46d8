// html mode from the page's HTML, as the browser serialises it, to the HTML of the answer: to
// Markdown, rendered back with links and images rewritten, forms and anchors put back, made ASCII.
// The first line is the page's address (a '>' before it answers a browser that uses the proxy as
// its HTTP proxy; its length chooses how text is made ASCII). Whatever the page holds, the answer
// must keep the old browser safe: pure ASCII; no script, frame, plug-in, style or meta element;
// no event attribute; every link and form through the proxy (or, for a browser using it as its
// proxy, a plain http:// address, or a link of another scheme that runs no code); every image
// from the proxy's own store; and no '<' in an attribute value RVL wrote.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "md/html_to_markdown.h"
#include "shtml/ast_transformer.h"
#include "shtml/kept_anchors.h"
#include "shtml/kept_forms.h"
#include "shtml/markdown_render.h"
#include "shtml/page_text.h"
#include "util/readable_ascii.h"

namespace {

constexpr std::string_view kOwnBase = "http://127.0.0.1:8080";

[[noreturn]] void unsafe(const char* why, std::string_view html, std::size_t at) {
  std::fprintf(stderr, "unsafe answer: %s at byte %zu\n%.*s\n", why, at, static_cast<int>(html.size()), html.data());
  std::abort();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The address as the old browser reads it: character references undone, and without the white
// space and control characters that browsers skip inside a scheme; in lower case.
std::string asBrowserReads(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned long c = static_cast<unsigned char>(value[i]);
    if (c == '&') {
      std::size_t end = value.find(';', i);
      std::string_view ref = value.substr(i + 1, end == std::string_view::npos ? 0 : end - i - 1);
      if (ref == "amp") {
        c = '&';
      } else if (ref.starts_with('#') && ref.size() > 1) {
        bool hex = ref[1] == 'x' || ref[1] == 'X';
        c = std::strtoul(std::string(ref.substr(hex ? 2 : 1)).c_str(), nullptr, hex ? 16 : 10);
      } else {
        out += '&';
        continue;
      }
      i = end;
    }
    if (c > 0x20 && c < 0x80) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// Where an address RVL wrote may lead. A browser that uses the proxy as its proxy gets links of
// other schemes (mailto:) as they are, so for it only the schemes that run code are refused.
bool addressAllowed(std::string_view attr, std::string_view value, bool proxyForm) {
  if (value.empty()) return true;  // the renderer empties an address it will not write
  if (attr == "src") return value.starts_with(proxyForm ? std::string(kOwnBase) + "/imgz/" : "/imgz/");
  // A form's action comes from the browser, which resolves it; only its scheme matters here.
  if (attr == "action") return proxyForm ? asBrowserReads(value).starts_with("http:") : value == "/";
  if (value.starts_with("#")) return true;  // within the page
  if (!proxyForm) return value.starts_with("/?m=html&amp;");
  std::string read = asBrowserReads(value);
  for (const char* scheme : {"javascript:", "vbscript:", "data:"})
    if (read.starts_with(scheme)) return false;
  return true;
}

void checkAnswer(std::string_view html, bool proxyForm) {
  for (std::size_t i = 0; i < html.size(); ++i)
    if (static_cast<unsigned char>(html[i]) >= 0x80) unsafe("a byte that is not ASCII", html, i);
  // Text carries '<' only as "&lt;", so every '<' opens a tag or a comment.
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i)) {
    const std::size_t tag = i;
    if (html.substr(i).starts_with("<!--")) {
      std::size_t end = html.find("-->", i + 4);
      if (end == std::string_view::npos) unsafe("a comment that does not end", html, tag);
      i = end + 3;
      continue;
    }
    ++i;
    if (i < html.size() && html[i] == '/') ++i;
    std::size_t nameEnd = i;
    while (nameEnd < html.size() && isNameChar(html[nameEnd])) ++nameEnd;
    if (nameEnd == i) unsafe("a '<' that opens no tag", html, tag);
    std::string name = lower(html.substr(i, nameEnd - i));
    for (const char* banned : {"script", "iframe", "frame", "object", "embed", "applet", "style", "meta", "base", "link"})
      if (name == banned) unsafe("a banned element", html, tag);
    i = nameEnd;
    for (;;) {
      while (i < html.size() && (html[i] == ' ' || html[i] == '\n')) ++i;
      if (i >= html.size()) unsafe("a tag that does not end", html, tag);
      if (html[i] == '>') break;
      if (html.substr(i).starts_with("/>")) {
        ++i;
        break;
      }
      std::size_t attrEnd = i;
      while (attrEnd < html.size() && isNameChar(html[attrEnd])) ++attrEnd;
      if (attrEnd == i) unsafe("a character that starts no attribute", html, i);
      std::string attr = lower(html.substr(i, attrEnd - i));
      if (attr.starts_with("on")) unsafe("an event attribute", html, i);
      if (attr == "style" || attr == "srcdoc" || attr == "http-equiv") unsafe("a banned attribute", html, i);
      i = attrEnd;
      if (i >= html.size() || html[i] != '=') continue;  // an attribute without a value
      if (i + 1 >= html.size() || html[i + 1] != '"') unsafe("an attribute value without quotes", html, i);
      std::size_t close = html.find('"', i + 2);
      if (close == std::string_view::npos) unsafe("an attribute value that does not end", html, i);
      std::string_view value = html.substr(i + 2, close - i - 2);
      if (value.find('<') != std::string_view::npos) unsafe("a '<' inside an attribute value", html, i);
      if ((attr == "href" || attr == "src" || attr == "action") && !addressAllowed(attr, value, proxyForm))
        unsafe("an address that leaves the proxy", html, i);
      i = close + 1;
      if (i < html.size() && html[i] != ' ' && html[i] != '>' && html[i] != '/')
        unsafe("an attribute value that runs into the next", html, i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  std::string_view pageUrl = in.until('\n');
  const std::string_view page = in.rest();
  const bool proxyForm = pageUrl.starts_with('>');
  if (proxyForm) pageUrl.remove_prefix(1);

  rvl::md::FormPieces forms{"RvlFormFzx", proxyForm, {}};
  rvl::md::AnchorNames anchors{"RvlAnchorFzx", {}};
  auto markdown = rvl::md::htmlToMarkdown(page, pageUrl, &forms, &anchors);
  if (!markdown) return 0;  // refused pages answer with an error line of RVL's own

  rvl::shtml::AstTransformer transformer;
  transformer.imgType = "gif";
  transformer.maxSize = 200;
  if (proxyForm) transformer.ownBase = std::string(kOwnBase);
  transformer.pageUrl = std::string(pageUrl);
  // Every image is "stored" at once, so that its element is written.
  transformer.fetch = [](std::string_view, std::string_view, std::string_view, std::int64_t,
                         std::int64_t) -> rvl::Result<std::int64_t> { return 1; };
  auto html = rvl::shtml::renderMarkdown(*markdown, transformer);
  if (!html) return 0;
  std::string answer = rvl::shtml::placeForms(*html, forms, {std::string(pageUrl), "gif", 200});
  answer = rvl::shtml::placeAnchors(answer, anchors);
  // Both ways of making it ASCII (-ra), chosen by the address's length.
  checkAnswer(pageUrl.size() % 2 == 0 ? rvl::readableAscii(answer) : rvl::shtml::asciify(answer), proxyForm);
  return 0;
}
