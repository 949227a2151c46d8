#pragma once
// A fast reader for the HTML that html mode converts. The page's serializer writes the browser's
// tree back out: every element closed in order, attributes quoted, only a handful of references.
// For such a document this builds the very tree the full HTML5 parser would build, in the same
// node types, in a fraction of its time. For anything whose tree only the full parsing rules get
// right (an end tag the rules imply or ignore, misnested formatting, content a table would move,
// comments inside a script, a reference outside the common set, bytes that are not UTF-8, a
// document without its html, head and body, elements nested deeper than kMaxNesting), it declines
// and the caller hands the page to the full parser instead; declining is never an error. A page
// it reads needs no flattening (nesting.h): it nests no deeper than the bound.

#include <gumbo.h>

#include <string_view>

#include "md/html_parse_arena.h"

namespace rvl::md {

// The parse of `html`, its nodes in `arena`; nullptr when the document needs the full parser or
// the arena's budget runs out.
GumboOutput* parseWellFormedHtml(std::string_view html, HtmlParseArena& arena);

}  // namespace rvl::md
