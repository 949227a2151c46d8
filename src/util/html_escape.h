#pragma once
// Text made safe to stand in HTML text and in quoted attribute values.

#include <string>
#include <string_view>

namespace rvl {

// & < > " ' as character references.
std::string escapeHtml(std::string_view s);

}  // namespace rvl
