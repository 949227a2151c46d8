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
// evicted, and with the profile when the browser stops.

#include <chrono>

#include "browser/browser.h"
#include "rvl/http.h"
#include "rvl/request.h"

namespace rvl::browser {

// How long the browser may take to download one file.
inline constexpr std::chrono::minutes kDownloadTimeLimit{10};

// Waits for req.download to finish and writes the answer (see above), or the error: the line
// "Unable to download <address>: <reason>" on the UI page, with status 500 in proxy form. Gives up the request's turn on the tab first: the tab is free for the user's
// next request while the file arrives.
void answerDownload(RvlReq& req, Turn& turn);

// The /dl/ route: "/dl/<id>/<name>", a stored file; "Unable to find file <path>" when there is
// none.
void dlServer(http::ResponseWriter& w, const http::Request& r);

}  // namespace rvl::browser
