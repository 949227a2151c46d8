#pragma once
// HTML -> GitHub-flavoured Markdown, the first half of html mode's trip there and back.
//
// The page is parsed as HTML5 (a page as the browser's serializer writes it by a fast reader that
// builds the same tree, see well_formed_html.h) and written as CommonMark with ATX headings, inline links and images,
// fenced code, strikethrough between double tildes, pipe tables and task-list items. Scripts,
// styles and whatever an old browser cannot use (forms, frames, media, SVG, canvas, head) are
// dropped with their content; `noscript` is kept. Text is escaped so it never turns into markup.
// Relative link and image addresses are resolved against `pageUrl` (the page's final address
// after redirects, or the document's own <base href>) the way a browser resolves them; "data:"
// addresses are left alone and "javascript:" links lose their address but keep their text.
// Deeply nested or broken pages convert without recursion limits. The parse may use at most
// kParseBudgetBase + kParseBudgetPerByte bytes per byte of HTML (ordinary pages need a tenth of
// that): a page built to make the parser's tree explode fails with "page too complex" instead of
// taking gigabytes and seconds. Otherwise the only failure is HTML that the parser cannot take.
// With `forms`, the forms and fields of a page read from the browser are kept as tokens filed
// there (forms.h) instead of being dropped. With `anchors`, the places that elements with an id
// (or an <a name>) begin are kept as tokens filed there (anchors.h), and a page whose content
// follows a long navigation block starts with a "Skip to content" link to an anchor named
// kSkipAnchor where the content begins (skip_link.h).

#include <cstddef>
#include <string>
#include <string_view>

#include "md/anchors.h"
#include "md/forms.h"
#include "util/error.h"

namespace rvl::text {

// Pages that the converter refuses (the answer shows them; the tests compare with them).
inline constexpr std::string_view kPageTooComplex = "page too complex";
inline constexpr std::string_view kUnreadableHtml = "unreadable HTML";

}  // namespace rvl::text

namespace rvl::md {

inline constexpr size_t kParseBudgetBase = size_t(4) << 20;
inline constexpr size_t kParseBudgetPerByte = 64;

Result<std::string> htmlToMarkdown(std::string_view html, std::string_view pageUrl, FormPieces* forms = nullptr,
                                   AnchorNames* anchors = nullptr);

}  // namespace rvl::md
