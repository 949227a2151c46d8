#include "shtml/imgz_server.h"

#include <cstdint>
#include <span>
#include <string>

#include "shtml/image_store.h"
#include "shtml/plain_error.h"
#include "util/log.h"
#include "util/sniff.h"

namespace rvl::shtml {

void imgServerTxt(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} IMGZ Request for {}", r.remoteAddr, r.path);

  std::string id = r.path;
  if (auto at = id.find("/imgz/"); at != std::string::npos) id.erase(at, 6);

  auto data = htmlImages.get(id);
  if (!data) {
    plainError(w, 500, data.error().message);
    RVL_LOG("{} IMGZ error for {}: {}", r.remoteAddr, r.path, data.error().message);
    return;
  }
  // Served again only for a short window (a browser may ask twice in a row), or for as long as
  // the stores' bounds allow with -n; a HEAD request only asks about the image and leaves it for
  // the GET.
  if (r.method != "HEAD") htmlImages.useUp(id);

  const std::string& bytes = **data;
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size());
  w.setHeader("Content-Type", sniffContentType(view));
  w.setHeader("Content-Length", std::to_string(bytes.size()));
  w.write(bytes);
  w.flush();
}

}  // namespace rvl::shtml
