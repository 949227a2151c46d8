#pragma once
// The anchors of a page in html mode, put back into the rendered page in place of their tokens
// (md/anchors.h), and the names that links jump to them by. A page's ids may hold any character,
// while the old browsers this page is for, and the attribute around the name, take only a few:
// letters, digits, '-' and '_' stay, every other byte is written as '.' and two hexadecimal digits
// (at most kMaxAnchorBytes bytes of a name are used). A link's fragment goes through the same
// steps, after its percent-escapes are undone as a browser does, so that both meet.

#include <cstddef>
#include <string>
#include <string_view>

#include "md/anchors.h"

namespace rvl::shtml {

inline constexpr std::size_t kMaxAnchorBytes = 200;

// The name an anchor is written with, for an id or <a name> of the page.
std::string anchorName(std::string_view raw);

// The name a link's fragment (without '#') jumps to.
std::string fragmentName(std::string_view fragment);

// `html` with every token of `anchors` that stands in text replaced by `<A NAME="…"></A>`; a
// paragraph that holds only tokens goes with them. Text that merely looks like a token, and a
// token inside a tag, stay as they are.
std::string placeAnchors(std::string_view html, const md::AnchorNames& anchors);

}  // namespace rvl::shtml
