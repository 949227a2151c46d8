#include "shtml/imgz_server.h"

#include <cstdint>
#include <span>
#include <string>

#include "util/sniff.h"
#include "shtml/image_store.h"
#include "shtml/plain_error.h"
#include "util/log.h"

namespace rvl::shtml {

void imgServerTxt(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} IMGZ Request for {}", r.remoteAddr, r.path);

  std::string id = r.path;
  if (auto at = id.find("/imgz/"); at != std::string::npos) id.erase(at, 6);

  auto data = imgStor.get(id);
  if (!data) {
    plainError(w, 500, data.error().message);
    RVL_LOG("{} IMGZ error for {}: {}", r.remoteAddr, r.path, data.error().message);
    return;
  }
  // Served at most once, whatever -n says for screenshot pictures; a HEAD request only asks
  // about the image and leaves it for the GET.
  if (r.method != "HEAD") imgStor.del(id);

  const std::string& bytes = **data;
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     bytes.size());
  w.setHeader("Content-Type", sniffContentType(view));
  w.setHeader("Content-Length", std::to_string(bytes.size()));
  w.write(bytes);
  w.flush();
}

}  // namespace rvl::shtml
