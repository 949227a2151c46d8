#pragma once
// Small text steps of html mode's answer.

#include <cstdint>
#include <string>
#include <string_view>

namespace rvl::shtml {

// A copy of html in which every byte above 127 is a "." (so a two-byte UTF-8 letter becomes two
// full stops), since the old browsers this page is for cannot be trusted with any encoding.
std::string asciify(std::string_view html);

// The page's image total as "<n> KB": totSize as a 32-bit float times 1/1024, rounded to a whole
// number with ties to even (1536 and 2560 bytes both give "2 KB").
std::string sizeText(std::int64_t totSize);

}  // namespace rvl::shtml
