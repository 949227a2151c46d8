#pragma once
// Query text of URLs and form bodies (application/x-www-form-urlencoded): escaping, unescaping
// and splitting into key/value pairs; and the decoding of URL paths.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rvl {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// Letters, digits and - _ . ~ stay; a blank becomes '+'; every other byte becomes %XX.
std::string queryEscape(std::string_view s);
// The same, appended to `out`.
void appendQueryEscaped(std::string& out, std::string_view s);

// Reverses queryEscape ('+' is a blank); nothing when a '%' is not followed by two hex digits.
std::optional<std::string> queryUnescape(std::string_view s);

// Decodes every %XX of a URL path ('+' stays as it is); nothing when a '%' is not followed by
// two hex digits.
std::optional<std::string> percentDecode(std::string_view s);

// Splits "a=1&b=2" into pairs in order. Pairs that do not decode, or that hold a ';', are left
// out; the rest is kept, so a partly broken query still yields what it can.
FormValues parseQuery(std::string_view query);

// A form value as UTF-8 text. Valid UTF-8 stays as it is; anything else comes from a browser
// that posts in its own legacy character set (a page without a declared one makes 1990s
// browsers send ISO-8859-1) and is read as Windows-1252, which covers ISO-8859-1.
std::string formText(std::string value);

// The first value of `key`, or empty.
std::string formValue(const FormValues& values, std::string_view key);

}  // namespace rvl
