#pragma once
// The /imgz/ route: serves a stored page image once, with its sniffed type and exact length, then
// forgets it. An unknown or already served identifier answers 500 "not found".

#include "http/http.h"

namespace rvl::shtml {

void imgServerTxt(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl::shtml
