#pragma once
// Small text steps of html mode's answer.

#include <string>
#include <string_view>

namespace rvl::shtml {

// A copy of html in which every byte above 127 is a "." (so a two-byte UTF-8 letter becomes two
// full stops), since the old browsers this page is for cannot be trusted with any encoding.
std::string asciify(std::string_view html);

}  // namespace rvl::shtml
