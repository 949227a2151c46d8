#pragma once
// Reads the click position that an old browser appends to an image-map link ("120,45"): blanks
// before each number are skipped, a number is an optional sign and decimal digits, the comma must
// follow the first number at once, and whatever follows the second number is ignored.

#include <cstdint>
#include <string>
#include <string_view>

namespace rvl {

struct ClickScan {
  int n = 0;          // how many numbers were read: 0, 1 or 2
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string err;    // empty on success; else "EOF", "unexpected EOF", "expected integer",
                      // "input does not match format" or "integer out of range"
};

ClickScan scanClick(std::string_view query);

}  // namespace rvl
