#include "ismap/img_server.h"

#include <string_view>

#include "ismap/stores.h"
#include "ui/texts.h"
#include "util/log.h"
#include "util/scope_exit.h"

namespace rvl {
namespace {

// Stored paths always end in one of the three picture extensions.
std::string_view contentTypeFor(std::string_view path) {
  if (path.ends_with(".gif")) return "image/gif";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".jpg")) return "image/jpeg";
  return {};
}

}  // namespace

void imgServerMap(http::ResponseWriter& w, const http::Request& r) { servePicture(w, r, kPictureWait); }

void servePicture(http::ResponseWriter& w, const http::Request& r, std::chrono::milliseconds waitLimit) {
  RVL_LOG("{} IMG Request for {}", r.remoteAddr, r.path);

  // The old browser asks for the picture as soon as it reads the page, which may leave before the
  // picture is encoded. The encoding files it before it ends, so once it has ended the store
  // knows.
  if (!picturesBeingEncoded.waitFor(r.path, waitLimit)) {
    RVL_LOG("{} Image {} still being encoded after {}ms", r.remoteAddr, r.path, waitLimit.count());
  }
  Picture pic = capturedPictures.lookup(r.path).value_or(nullptr);
  if (!pic || pic->empty()) {
    // An empty entry (a png capture whose screenshot failed) stays where it is. Not found, and
    // said so: a cache must not keep the line as the picture.
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.writeHeader(404);
    w.write(fmt::format("{}{}\n", text::kNoSuchImage, r.path));
    RVL_LOG("{} {}{}", r.remoteAddr, text::kNoSuchImage, r.path);
    return;
  }

  // Used up once the body went out, whether or not the client got it, and gone after a short
  // window in which a browser that asks twice still gets it; a HEAD request only asks about the
  // picture, and the GET that follows it must still find it.
  ScopeExit forget([&] {
    if (r.method != "HEAD") capturedPictures.useUp(r.path, kRefetchWindow);
  });

  if (auto type = contentTypeFor(r.path); !type.empty()) w.setHeader("Content-Type", type);
  w.setHeader("Content-Length", std::to_string(pic->size()));
  w.setHeader("Cache-Control", "max-age=0");
  w.setHeader("Expires", "-1");
  w.setHeader("Pragma", "no-cache");
  w.write(*pic);
  w.flush();
}

}  // namespace rvl
