/*
 * Keeps one entry per header name, ignoring case, and replays headers before status and body.
 */
#include "rvl/held_response.h"
#include "util/ascii_case.h"

#include <algorithm>
#include <cctype>

namespace rvl::http {

void HeldResponse::setHeader(std::string_view name, std::string_view value) {
  auto same = [&](const auto& header) { return equalsIgnoringCase(header.first, name); };
  if (auto it = std::ranges::find_if(headers_, same); it != headers_.end()) {
    // A repeated name keeps its first position and spelling; only the value is replaced.
    it->second = value;
  } else {
    headers_.emplace_back(name, value);
  }
}

void HeldResponse::send(ResponseWriter& to) {
  for (const auto& [name, value] : headers_) to.setHeader(name, value);
  to.writeHeader(status_);
  to.write(body_);
}

}  // namespace rvl::http
