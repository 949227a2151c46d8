#pragma once
// What the User-Agent header tells about the old browser: whether it shows pictures at all.

#include <string_view>

namespace rvl {

// Links in text mode: "Links (2.28; Linux 6.1 x86_64; GNU C 12.2; text)", or Links 1, whose
// last item is the terminal size ("80x25"), and "dump" for links -dump. Its graphics drivers
// name themselves there instead ("x", "fb", ...).
bool linksInTextMode(std::string_view userAgent);

// A browser that shows no pictures in the page: Lynx, w3m, ELinks, or Links in text mode.
bool showsNoPictures(std::string_view userAgent);

}  // namespace rvl
