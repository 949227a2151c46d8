#pragma once
// What a user reads when the browser could not do what they asked: one plain sentence of what
// happened and what to do, instead of the browser's or the DevTools protocol's own words, which go
// to the log. The sentences are in ui/texts.h.

#include <string>

#include "util/error.h"

namespace rvl::browser {

// The sentence for a failed action or capture, from its error alone: a load past its limit, a
// site that did not answer or could not be reached, a busy browser, a command past its deadline, RVL's own refusals
// (text too long, a form it cannot submit) as they are, anything else as a general failure.
std::string inPlainWords(const Error& err);

}  // namespace rvl::browser
