#pragma once
// The answer of a request whose action started a download instead of a page (RvlReq::download):
// the file reaches the user byte for byte, with its type and name.
//   - A browser that uses the proxy as its HTTP proxy and asked for the file's address gets the
//     file itself as the answer.
//   - Otherwise (the UI form, a click in the picture, a link of html mode) the answer is the UI
//     page with a link to the file below /dl/, which can be fetched again for ten minutes after
//     its first fetch (at most -ex), or until it is evicted or expires; with -n it stays.
// Files are never held in memory: they wait on disk in the browser's profile and are streamed
// from there. A file larger than -dl MiB is cancelled and answers with the error; stored files
// count against the -sm cap with the pictures and maps, and are removed when served, expired or
// evicted, and with the profile when the browser stops. A file slow to arrive does not hold its
// page: after a while the page gets the link to where the file will be.

#include <string>
#include <vector>

#include "browser/browser.h"
#include "http/http.h"
#include "ui/request.h"

namespace rvl {

// Waits for req.download to finish and writes the answer to `w` (see above; a page shows the
// sentences of `lead` first), or the error: the line "Unable to download <address>: <reason>" on
// the UI page, with status 500 in proxy form. Gives
// up the request's turn on the tab first: the tab is free for the user's next request while the
// file arrives. A file not there within Deadlines::downloadAnswer is answered with a line and the
// link to where it will be (status 202 in proxy form), and the download goes on, within
// Deadlines::download, on a thread of its own.
void answerDownload(http::ResponseWriter& w, RvlReq& req, browser::Turn& turn, std::vector<std::string> lead);

// The /dl/ route: "/dl/<id>/<name>", a stored file; "Unable to find file <path>" (404) when
// there is none. A file still arriving is waited for as long as its page waited; then 503 with a
// line and a link to try again. A failed one answers 500 with the line that says why.
void dlServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl
