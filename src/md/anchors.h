#pragma once
// The places that in-page links jump to, kept through the Markdown step for html mode. Markdown
// has no anchors, so the converter writes a token of letters and digits where an element with an
// `id` (or an `<a name>`) begins its content, and files the element's name here; once the
// Markdown is rendered to HTML, the caller puts an anchor in each token's place. Tokens only ever
// stand in text, never inside a link's text, where an anchor would nest in the link.

#include <cstddef>
#include <string>
#include <vector>

namespace rvl::md {

struct AnchorNames {
  std::string nonce;               // letters that begin every token; random per page, chosen by the caller
  std::vector<std::string> names;  // as the page wrote them

  std::string token(std::size_t i) const { return nonce + std::to_string(i) + "z"; }
};

}  // namespace rvl::md
