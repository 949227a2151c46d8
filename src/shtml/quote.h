#pragma once
// Double-quoted text with backslash escapes, the form the log lines and error texts of html mode
// use for addresses and identifiers.

#include <string>
#include <string_view>

namespace rvl::shtml {

// "\"" + s + "\"" with backslash, double quote and control bytes escaped (\n, \t, \r, \xNN...).
std::string quoted(std::string_view s);

}  // namespace rvl::shtml
