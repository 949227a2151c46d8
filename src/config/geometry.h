#pragma once
// The -g geometry: "width x height x colours" read as three decimal integers separated by the
// letter x, each with an optional sign; text after the third number is ignored.

#include <string>
#include <string_view>

#include "config/config.h"
#include "util/error.h"

namespace rvl {

// Fails with the scanner's reason: "unexpected EOF" when the text ends early, "expected
// integer" where a number should start, "input does not match format" for a wrong separator,
// or the range error of a number too large.
Result<Geom> parseGeom(std::string_view text);

// The record as the start-up line shows it: {w:1152 h:600 c:216}.
std::string formatGeom(const Geom& g);

}  // namespace rvl
