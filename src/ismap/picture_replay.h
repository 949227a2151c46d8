#pragma once
// Clicks on pictures of the user's recent pages. An old browser shows an earlier page from its own
// cache on Back, and its user clicks that page's picture; by then the user's tab may show another
// page, or be a fresh tab in a context opened since. The actions here first bring the page of the
// clicked map back to what its picture showed (its address, viewport, zoom and scroll) and only
// then act on it, so the click lands where the user saw it.
//
//   navigateWith(req, turn, clickOnPicture(mapPath, req));

#include <string>

#include "browser/action.h"
#include "ui/request.h"

namespace rvl {

// Shows the page of the map `mapPath`, filed as `rec`, in the tab as its picture did: nothing to
// do when the tab's page is still that picture's; otherwise the tab's history entry of the
// address nearest to the current one is taken when there is one, else the address is loaded
// afresh. Then the picture's viewport, zoom and scroll are set again.
browser::Action bringBackPicture(std::string mapPath, const RvlReq& rec);

// bringBackPicture, then a click at the record's mouse position in the picture's viewport (a tall
// or whole-page picture keeps its height for the click), waiting for any navigation it starts.
browser::Action clickOnPicture(std::string mapPath, const RvlReq& rec);

}  // namespace rvl
