#include "app/page_server.h"

#include <fmt/format.h>

#include "app/map_server.h"
#include "app/page_pipeline.h"
#include "browser/form_submit.h"
#include "ismap/click_scan.h"
#include "ismap/picture_limits.h"
#include "ui/form.h"
#include "ui/request.h"
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/log.h"
#include "util/own_address.h"
#include "util/quote.h"

namespace rvl {

void pageServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Page Request for {} [{}]\n", r.remoteAddr, r.path, r.rawQuery);
  const FormValues form = requestForm(r);
  // A click on the picture that the UI form holds as an image input.
  if (auto click = formClick(form)) {
    serveMapClick(w, r, click->mapPath, click->query);
    return;
  }
  RvlReq req;
  req.r = &r;
  parseFormValues(req, form);
  UiParams page;
  if (req.url.size() < 4) {
    printUI(w, req, page);
    return;
  }
  // The proxy's own address, typed or followed from a page, would have the browser ask the proxy
  // for itself (its /shutdown/ among them); it is answered here and never loaded.
  if (own::isOwnUrl(req.url)) {
    RVL_LOG("{} Not loading the proxy's own address {}\n", r.remoteAddr, quote(req.url));
    page.lead.emplace_back(kOwnAddressNotLoaded);
    printUI(w, req, page);
    return;
  }
  // A size no picture can have is refused before the browser spends anything on it.
  if (!answersWithText(req.rvlMode)) {
    if (auto fits = requestedPictureFits(req.imgType, req.width, req.height, req.zoom); !fits) {
      RVL_LOG("{} Picture size refused: {}", req.client(), fits.error().message);
      page.lead.push_back(fmt::format("{}{}", text::kPictureError, fits.error().message));
      printUI(w, req, page);
      return;
    }
  }
  // A form of a page shown in html mode, to be filled and submitted in the user's tab.
  if (auto submission = browser::formSubmission(form); submission && req.rvlMode == "html") {
    servePage(w, req, {browser::submitFormAction(std::move(*submission)), {}});
    return;
  }
  servePage(w, req);
}

}  // namespace rvl
