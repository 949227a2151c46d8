#pragma once
// The character set of one request's answer and form values: the client's Accept-Charset, else
// the user's setting (the form key "cs"), else readable ASCII (util/client_charset.h).

#include <string>
#include <string_view>

#include "http/http.h"
#include "ui/request.h"
#include "util/client_charset.h"

namespace rvl {

// The form key of the charset setting.
inline constexpr std::string_view kCharsetKey = "cs";

// The charset of answers to `r` for the user's `setting` (a label; empty for none).
ClientCharset requestCharset(const http::Request& r, std::string_view setting);

// A form value the client sent, as UTF-8: decoded from `charset`, or for readable ASCII guessed
// as formText does (http/query.h).
std::string formTextIn(std::string value, const ClientCharset& charset);

// The charset of the request's answer: from its request and its setting. A filed copy, which has
// no request, goes by the setting alone.
ClientCharset answerCharset(const RvlReq& req);

}  // namespace rvl
