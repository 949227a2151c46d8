#pragma once
// Renders values the way the log lines show them: text as a double-quoted literal with backslash
// escapes, a list of texts in brackets, and floating values in their shortest general form.

#include <string>
#include <string_view>
#include <vector>

namespace rvl {

// `s` in double quotes: quote, backslash and characters that are not graphic (see isGraphic) are
// written as escapes (\n, \t, \x1b, \u200b, ...); bytes that are not UTF-8 as \xNN; everything
// else as it is.
std::string quote(std::string_view s);

// `s` escaped as by quote() but without the quotes, and with quote and backslash left as they
// are: what a log line shows of a text, so that no text can end the line or add control bytes.
std::string escapeControls(std::string_view s);

// Each text quoted as above, blank-separated, in brackets: ["rvl" "-l" ":9000"].
std::string quoteList(const std::vector<std::string>& list);

// The shortest text that reads back as `v`, in plain notation unless the exponent is below -4
// or at least 21: 1, 0.5, 1.05, 1e+21, 1e-05, +Inf, NaN.
std::string formatFloat(double v);

}  // namespace rvl
