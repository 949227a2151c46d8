#pragma once
// Filling the request record from the UI form, with the configured defaults and limits.

#include <cstdint>
#include <string_view>

#include "http/query.h"
#include "ui/request.h"

namespace rvl {

// The request's form: the pairs of a form-encoded body (POST, PUT, PATCH) first, then those of
// the URL query, so that for each key the first value found counts and the body wins. Values are
// decoded from the charset of the client's answers (ui/answer_charset.h) into UTF-8.
FormValues requestForm(const http::Request& r);

// Fills `req` from its request `req.r` and the configuration (cfg, defGeom): every missing or
// bad value falls back to its default; never fails. Logs the finished record.
void parseForm(RvlReq& req);

// The same from the given form values instead of the request's own.
void parseFormValues(RvlReq& req, const FormValues& form);

// A decimal integer with optional sign; 0 when it does not parse, the nearest limit when it
// lies beyond the signed 64-bit range.
std::int64_t formInt(std::string_view s);

// A decimal floating number; 0 when it does not parse or is not finite.
double formFloat(std::string_view s);

}  // namespace rvl
