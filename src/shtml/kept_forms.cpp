#include "shtml/kept_forms.h"

#include <charconv>

#include "shtml/proxy_link.h"
#include "ui/template.h"

namespace rvl::shtml {
namespace {

std::string hidden(std::string_view name, std::string_view value) {
  return "<INPUT TYPE=\"hidden\" NAME=\"" + std::string(name) + "\" VALUE=\"" + tmpl::escapeHtml(value) + "\">";
}

// The charset a browser is to send the form in: the page's own, named so that no browser guesses.
std::string acceptCharset(const FormTarget& target) {
  return target.formCharset.empty() ? "" : " ACCEPT-CHARSET=\"" + tmpl::escapeHtml(target.formCharset) + "\"";
}

// A form sent straight to the site: to the plain http:// address of its action, so that the old
// browser sends it through its proxy setting (a form's own query and fragment never travel).
std::string siteFormOpen(const md::FormPiece& piece, const FormTarget& target) {
  std::string_view action = piece.action;
  action = action.substr(0, action.find('#'));
  if (!piece.post) action = action.substr(0, action.find('?'));
  return "<FORM ACTION=\"" + tmpl::escapeHtml(plainLink(action)) + "\" METHOD=\"" + (piece.post ? "POST" : "GET") + "\"" +
         acceptCharset(target) + ">";
}

std::string pieceHtml(const md::FormPiece& piece, const FormTarget& target, bool siteNames) {
  switch (piece.kind) {
    case md::FormPiece::Kind::Open:
      if (siteNames) return siteFormOpen(piece, target);
      return std::string("<FORM ACTION=\"/\" METHOD=\"") + (piece.post ? "POST" : "GET") + "\"" + acceptCharset(target) +
             ">" + hidden("m", "html") + hidden("t", target.imgType) + hidden("s", std::to_string(target.maxSize)) +
             (target.charsetSetting.empty() ? "" : hidden("cs", target.charsetSetting)) + hidden("url", target.pageUrl) +
             hidden("rvlform", std::to_string(piece.form));
    case md::FormPiece::Kind::Field:
      return piece.html;
    case md::FormPiece::Kind::Close:
      return (siteNames ? "" : hidden("rvlfields", piece.fields)) +
             (piece.hasSubmit ? "" : "<INPUT TYPE=\"submit\" VALUE=\"Submit\">") + "</FORM>";
  }
  return {};
}

}  // namespace

std::string placeForms(std::string_view html, const md::FormPieces& forms, const FormTarget& target) {
  if (forms.pieces.empty() || forms.nonce.empty()) return std::string(html);
  std::string out;
  out.reserve(html.size() + forms.pieces.size() * 64);
  constexpr std::string_view open = "<p>", close = "</p>";
  std::size_t at = 0;    // copied up to here
  std::size_t seen = 0;  // whether a tag is open is known up to here
  bool inTag = false;
  while (true) {
    std::size_t found = html.find(forms.nonce, at);
    if (found == std::string_view::npos) break;
    // The renderer escapes every '<' and '>' of text and attribute values, so these two alone
    // tell whether the token stands in a tag (a link's address, say): a field never goes there.
    for (; seen < found; ++seen) {
      if (html[seen] == '<') inTag = true;
      if (html[seen] == '>') inTag = false;
    }
    const char* digits = html.data() + found + forms.nonce.size();
    std::size_t piece = 0;
    auto [end, ec] = std::from_chars(digits, html.data() + html.size(), piece);
    if (inTag || ec != std::errc() || end == html.data() + html.size() || *end != 'z' || piece >= forms.pieces.size()) {
      out.append(html.substr(at, found + forms.nonce.size() - at));
      at = found + forms.nonce.size();
      continue;
    }
    std::size_t tokenEnd = static_cast<std::size_t>(end - html.data()) + 1;
    std::size_t from = found, to = tokenEnd;
    // Alone in its paragraph: the paragraph goes with it.
    if (found >= at + open.size() && html.substr(found - open.size(), open.size()) == open &&
        html.substr(tokenEnd, close.size()) == close) {
      from -= open.size();
      to += close.size();
    }
    out.append(html.substr(at, from - at));
    out += pieceHtml(forms.pieces[piece], target, forms.siteNames);
    at = to;
  }
  out.append(html.substr(at));
  return out;
}

}  // namespace rvl::shtml
