#pragma once
// Non-ASCII text of an HTML page made readable in pure ASCII, for browsers that cannot be trusted
// with any encoding but do read HTML 2.0 character references.

#include <string>
#include <string_view>

namespace rvl {

// `html` (UTF-8) with every non-ASCII character replaced: Latin-1 letters and signs (U+00A1 to
// U+00FF) by numeric character references ("&#233;"); typographic punctuation by its ASCII
// look-alike (quotes ' and ", dashes -, "...", bullets *, "EUR", spaces); soft hyphens and zero-width
// characters dropped; other letters transliterated to ASCII (Cyrillic, Greek, CJK, accented
// letters beyond Latin-1); and whatever is left, invalid bytes included, by "?". What the
// transliteration writes is HTML-escaped, so the result stays valid in text and in attribute
// values alike. The result holds only bytes below 128.
std::string readableAscii(std::string_view html);

}  // namespace rvl
