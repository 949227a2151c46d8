#pragma once
// The printf-style formatting of the page template language ("%.1f"|format(Zoom)): %d %x %X take
// an integer, %f %e %g a number (six decimals unless a precision is given, except %g), %s %v any
// value as text; flags - + space 0 #, a width and a precision of at most kMaxFormatWidth each;
// %% is a percent sign.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ui/template.h"
#include "util/error.h"

namespace rvl::tmpl {

// A value as text: a text as it is, an integer in decimal, a number as formatFloat writes it.
std::string valueText(const Value& v);

// Formats `pattern`, taking each directive's value from `next()` when the directive is reached;
// `count` values are there. Fails with the reason ("format has more directives than values",
// "%d needs an integer", ...), or with the error that `next()` gave.
Result<std::string> printfFormat(std::string_view pattern, std::size_t count,
                                 const std::function<Result<Value>()>& next);

}  // namespace rvl::tmpl
