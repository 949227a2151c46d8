#pragma once
// The page route "/": every request that no other route takes.

#include <string_view>

#include "browser/action.h"
#include "rvl/http.h"
#include "rvl/request.h"

namespace rvl {

// The line above the UI page when the address asked for is the proxy's own.
inline constexpr std::string_view kOwnAddressNotLoaded = "That address is RVL itself; it is not loaded as a page";

// Logs the request, fills a fresh request record from the form and answers with the page.
void pageServer(http::ResponseWriter& w, const http::Request& r);

// The browser work of a page request whose record is filled: navigates (with `act` when given,
// else the action the record chooses), then answers with the file when the address was one
// (browser/download_answer.h), else with the capture of the mode. `w` is the request's writer;
// html mode holds its answer back until the page is whole.
void servePage(RvlReq& req, http::ResponseWriter& w, const browser::Action& act = {});

}  // namespace rvl
