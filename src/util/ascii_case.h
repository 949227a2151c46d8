#pragma once
// Case in protocol text (header names, schemes, host names, file extensions): ASCII letters only,
// whatever the locale says.

#include <algorithm>
#include <string>
#include <string_view>

namespace rvl {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `s` with its ASCII capitals in lower case.
inline std::string asciiLower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) { return asciiLower(c); });
  return out;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, [](char c) { return asciiLower(c); }, [](char c) { return asciiLower(c); });
}

inline bool startsWithIgnoringCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace rvl
