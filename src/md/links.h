#pragma once
// The parts of Markdown links and images that come from attributes: the label (alt text), the
// destination and the title, each written so that it stays what it is.

#include <string>
#include <string_view>

namespace rvl::md {

// White space collapsed; every character of `special`, and an '&' that would read as an entity,
// escaped with a backslash.
void appendEscapedLabel(std::string& out, std::string_view s, std::string_view special);
// A destination that stays one destination: bare with parentheses escaped, or in angle brackets
// when it holds spaces. Pipes are escaped because table rows are split on them first.
void appendDestination(std::string& out, std::string_view dest);
// ` "title"`, or nothing for an empty title.
void appendTitle(std::string& out, std::string_view title);

}  // namespace rvl::md
