/*
 * Helpers for a request record that may have no HTTP request attached: they then give an empty
 * client and user.
 */
#include "ui/request.h"

#include <fmt/format.h>

#include "access/user_key.h"
#include "util/quote.h"

namespace rvl {

const std::string& RvlReq::client() const {
  // Static because a reference to it is returned.
  static const std::string none;
  return r != nullptr ? r->remoteAddr : none;
}

std::string RvlReq::user() const { return r != nullptr ? userKey(*r) : std::string(); }

RvlReq settingsOnly(const RvlReq& req) {
  RvlReq copy = req;
  // r is a plain pointer; clearing it lets the copy outlive the request.
  copy.r = nullptr;
  copy.download.reset();
  return copy;
}

std::string formatRecord(const RvlReq& q) {
  return fmt::format(
      "{{url:{} width:{} height:{} zoom:{} nColors:{} jQual:{} mouseX:{} mouseY:{} keys:{} "
      "buttons:{} imgType:{} rvlMode:{} maxSize:{} r:{}}}",
      q.url, q.width, q.height, formatFloat(q.zoom), q.nColors, q.jQual, q.mouseX, q.mouseY,
      q.keys, q.buttons, q.imgType, q.rvlMode, q.maxSize, fmt::ptr(q.r));
}

}  // namespace rvl
