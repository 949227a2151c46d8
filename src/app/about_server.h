#pragma once
// The route "/about/": what the proxy is and, for its owner alone (access/owner.h), how it runs —
// every flag in force and what the stores hold — as a plain page that the oldest browsers read;
// anyone else sees the version. The UI page's version link points here.

#include "http/http.h"

namespace rvl {

void aboutServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl
