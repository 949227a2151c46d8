#pragma once
// Guesses the media type of content from its first bytes, the way browsers do for answers that
// declare none: HTML, XML, PDF, common image formats, archives, then plain text or binary.

#include <string>
#include <string_view>

namespace rvl {

// Looks at no more than the first 512 bytes. Never empty: unknown binary data is
// "application/octet-stream", text without a known signature "text/plain; charset=utf-8".
std::string sniffContentType(std::string_view data);

}  // namespace rvl
