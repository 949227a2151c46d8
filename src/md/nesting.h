#pragma once
// Bounds how deeply a page nests before the HTML5 parser sees it. The parser's work per tag grows
// with the depth of open elements, so a hostile page of a million nested tags would take minutes;
// browsers stop nesting at a few hundred levels for the same reason and so do we.

#include <optional>
#include <string>
#include <string_view>

namespace rvl::md {

inline constexpr int kMaxNesting = 512;

// Nothing when `html` never nests deeper than kMaxNesting (the usual case, checked in one quick
// pass); otherwise a copy in which the start tags beyond that depth, and the end tags that close
// them, are left out, their content kept.
std::optional<std::string> flattenDeepNesting(std::string_view html);

}  // namespace rvl::md
