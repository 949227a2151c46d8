#pragma once
// Page text in any charset, read as UTF-8: the encoding is chosen the way browsers choose it for
// an HTML page, and the bytes are converted with ICU.

#include <string>
#include <string_view>

namespace rvl {

// The charset parameter of a Content-Type value ("text/html; charset=\"ISO-8859-1\"" gives
// "ISO-8859-1"); empty when there is none.
std::string charsetOfContentType(std::string_view contentType);

// The charset a <meta charset> or <meta http-equiv="Content-Type" content="...charset=..."> in
// the first 1024 bytes of an HTML page declares; empty when none does.
std::string metaCharset(std::string_view html);

// An HTML page's bytes as UTF-8. The encoding is the first of: a byte-order mark, `httpCharset`
// (from the Content-Type header), metaCharset(html); labels ICU does not know are passed over.
// Without any, the page is UTF-8 if it is valid UTF-8, else Windows-1252. Latin-1 and ASCII
// labels mean Windows-1252, and a meta that claims UTF-16 means UTF-8, as in browsers. Bytes
// that are invalid in the chosen encoding become U+FFFD.
std::string htmlToUtf8(std::string_view html, std::string_view httpCharset);

}  // namespace rvl
