#include "shtml/plain_error.h"

#include <string>

namespace rvl::shtml {

void plainError(http::ResponseWriter& w, int status, std::string_view text) {
  w.setHeader("Content-Type", "text/plain; charset=utf-8");
  w.setHeader("X-Content-Type-Options", "nosniff");
  w.writeHeader(status);
  std::string body(text);
  body.push_back('\n');
  w.write(body);
}

}  // namespace rvl::shtml
