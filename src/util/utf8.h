#pragma once
// UTF-8 decoding and encoding, and which characters can stand in text as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace rvl {

// One decoded character and how many bytes it took; `valid` is false for a byte that does not
// start a valid sequence, which then counts as U+FFFD of size 1.
struct Rune {
  char32_t ch;
  std::size_t size;
  bool valid;
};

// The character at s[i] (i < s.size()). Overlong forms, surrogates and values past U+10FFFF are
// not characters.
Rune decodeRune(std::string_view s, std::size_t i);

// Decodes UTF-8 one character at a time; every byte that is not part of a valid sequence becomes
// U+FFFD on its own.
std::u32string decodeUtf8(std::string_view text);

std::string encodeUtf8(char32_t ch);

// True when every byte of `s` is part of a valid sequence (decodeRune's rules).
bool isValidUtf8(std::string_view s);

// A letter, mark, number, punctuation or symbol, or the ASCII space: what can stand in text as is.
bool isGraphic(char32_t ch);

}  // namespace rvl
