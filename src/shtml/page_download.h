#pragma once
// The page download of html mode: the converter fetches the page afresh with our own HTTP client
// (not the browser), bounded to 10 seconds and 10 redirects.

#include <chrono>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::shtml {

struct Page {
  std::string finalUrl;  // where the page was found after redirects; relative addresses resolve here
  std::string html;
};

// GET url (surrounding blanks trimmed). A status outside 200..299 fails with
// "expected a status code in the 2xx range but got %d"; transport failures carry curl's text.
Result<Page> downloadPage(std::string_view url,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace rvl::shtml
