#pragma once
// The page download of html mode: the converter fetches the page afresh with our own HTTP client
// (not the browser), bounded to 10 seconds, 10 redirects and kMaxPageBytes, so that a hostile
// server cannot make the proxy hold an endless page in memory.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::shtml {

// Far beyond any real page's HTML; a larger body fails the download.
inline constexpr std::size_t kMaxPageBytes = 32 * 1024 * 1024;

struct Page {
  long status = 0;       // the site's HTTP status; a page outside 200..299 is the site's error page
  std::string finalUrl;  // where the page was found after redirects; relative addresses resolve here
  std::string html;      // as UTF-8, whatever charset the page came in (see htmlToUtf8)
};

// GET url (surrounding blanks trimmed). Any status gives the page, as a browser shows a site's
// own error pages; transport failures carry curl's text.
Result<Page> downloadPage(std::string_view url,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          std::size_t maxBytes = kMaxPageBytes);

}  // namespace rvl::shtml
