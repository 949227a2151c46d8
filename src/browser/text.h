#pragma once
// Character-level helpers for typing text into the browser and for quoting it in log lines.

#include <string>
#include <string_view>

namespace rvl::browser {

// Decodes UTF-8 one character at a time; every byte that is not part of a valid sequence becomes
// U+FFFD on its own.
std::u32string decodeUtf8(std::string_view text);

std::string encodeUtf8(char32_t ch);

// A letter, mark, number, punctuation or symbol, or the ASCII space: what can stand in text as is.
bool isGraphic(char32_t ch);

// `text` as a double-quoted literal: quote, backslash and non-graphic characters are written as
// escapes (\n, \t, \x1b, \u200b, ...); invalid UTF-8 bytes as \xNN; everything else as it is.
std::string quoteLiteral(std::string_view text);

}  // namespace rvl::browser
