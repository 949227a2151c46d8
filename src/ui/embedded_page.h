#pragma once
// Files built into the program at build time: the UI page "rvl.html", and the reader view's
// article finder "Readability.js" with its quick test "Readability-readerable.js".

#include <optional>
#include <string_view>

namespace rvl {

// The built-in file of that name, or nothing.
std::optional<std::string_view> embeddedFile(std::string_view name);

}  // namespace rvl
