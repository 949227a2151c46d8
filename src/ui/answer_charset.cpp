/*
 * Settles one charset per request, used both for writing the answer and for reading the form
 * values that come back.
 */
#include "ui/answer_charset.h"

#include <utility>

#include "http/query.h"

namespace rvl {

ClientCharset requestCharset(const http::Request& r, std::string_view setting) {
  return chooseCharset(r.header("Accept-Charset"), setting, r.header("User-Agent"));
}

std::string formTextIn(std::string value, const ClientCharset& charset) {
  return charset.readableAscii() ? formText(std::move(value)) : decodeFromClient(value, charset);
}

ClientCharset answerCharset(const RvlReq& req) {
  if (req.r != nullptr) return requestCharset(*req.r, req.charset);
  // With no request, both headers count as empty.
  return chooseCharset({}, req.charset, {});
}

}  // namespace rvl
