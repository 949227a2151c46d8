#pragma once
// The raw text of DevTools messages, before the JSON parser sees it.
//
// Pages hand the browser strings that are not valid Unicode (a script that cuts a string in the
// middle of an emoji leaves half a surrogate pair), and the browser sends them on as escapes such
// as "\ud83d" that a strict JSON parser rejects, failing the whole message. readableText() gives
// such a message text that parses, each bad piece read as U+FFFD, the way a browser shows it.
//
// A reply that nobody waits for any more (its call passed its deadline) is best dropped as it
// arrives rather than gathered whole: answerIdOf() reads which call a message answers from its
// first bytes, before the rest has come.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rvl::browser {

// `text` with every unpaired surrogate escape (\uD800-\uDBFF not followed by \uDC00-\uDFFF, or
// the latter alone), every \u escape without four hex digits and every byte that is not part of a
// valid UTF-8 sequence replaced by U+FFFD. Text that is already valid comes back unchanged.
std::string readableText(std::string_view text);

// The id of the answer whose text starts with `head` ({"id":N, with any spaces between), or none
// when the message does not start that way (events have no id; they start with "method").
std::optional<std::int64_t> answerIdOf(std::string_view head);

}  // namespace rvl::browser
