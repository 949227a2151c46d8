#pragma once
// The one sequence every page answer goes through, whatever asked for it (an address or a button
// at the UI page, a click on a picture, a form of html mode, a request in proxy form):
//   turn → action → wait → download, capture or serialisation → answer.
// The browser layer only returns values (a Status, the turn's notices, the request's state); the
// answer, error pages included, is built here and in the mode that answers.
//
//   servePage(w, req);                                   // the action the record chooses
//   servePage(w, req, {clickOnPicture(mapPath, req)});   // an action of the caller's own

#include <string>
#include <vector>

#include "browser/action.h"
#include "http/http.h"
#include "ui/request.h"

namespace rvl {

struct PageJob {
  browser::Action action;         // empty: the action the record chooses
  std::vector<std::string> lead;  // sentences the user reads above the page, before the rest
};

// The browser work of a page request whose record is filled, and its answer to `w`: an address on
// RVL's own machine is refused (403) before or after the action; a download answers with the file
// (app/download_answer.h); else the capture of the mode (image map, html mode's page or the
// reader view's article). Notices
// and what failed, in plain words, lead the page.
void servePage(http::ResponseWriter& w, RvlReq& req, PageJob job = {});

}  // namespace rvl
