#pragma once
// Reads the click position that an old browser appends to an image-map link ("120,45"): blanks
// before each number are skipped, a number is an optional sign and decimal digits, the comma must
// follow the first number at once, and whatever follows the second number is ignored.

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

#include "http/query.h"

namespace rvl {

struct ClickScan {
  int n = 0;          // how many numbers were read: 0, 1 or 2
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::string err;    // empty on success; else "EOF", "unexpected EOF", "expected integer",
                      // "input does not match format" or "integer out of range"
};

ClickScan scanClick(std::string_view query);

// A click that carries no real position: exactly 0,0, which is what browsers send for a picture
// they cannot show, or 1,1 from Links in text mode. Clicking the very corner pixel is hardly ever
// meant, while a text browser's "click" on the page's top-left corner would follow its logo link.
bool isPositionless(const ClickScan& click, std::string_view userAgent);

// A click that came as form values of an image input: the UI page can hold the picture as an
// image input named after the map path, inside its form; such a click arrives at "/" as
// "<map path>.x" and "<map path>.y" and is served as the same click on the same map.
struct FormClick {
  std::string mapPath;  // "/map/<id>.map"
  std::string query;    // "<x>,<y>" as sent
};

// The first image-input click on a map in `form`: a key "<map path>.x" with a matching ".y", the
// path alone or with "http://<host:port>" in front.
std::optional<FormClick> formClick(const FormValues& form);

}  // namespace rvl
