#include "shtml/page_download.h"

#include "util/charset.h"
#include "util/http_client.h"

namespace rvl::shtml {

Result<Page> downloadPage(std::string_view url, std::chrono::milliseconds timeout,
                          std::size_t maxBytes) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto first = url.find_first_not_of(blanks);
  url = first == std::string_view::npos ? std::string_view{} : url.substr(first);
  url = url.substr(0, url.find_last_not_of(blanks) + 1);

  httpc::GetOptions options;
  options.timeout = timeout;
  options.maxRedirects = 10;
  options.maxBytes = maxBytes;
  auto resp = httpc::get(url, options);
  if (!resp) return errorOf(resp);
  return Page{resp->status, resp->finalUrl.empty() ? std::string(url) : std::move(resp->finalUrl),
              htmlToUtf8(resp->body, charsetOfContentType(resp->contentType))};
}

}  // namespace rvl::shtml
