#include "ismap/stores.h"

#include <fmt/format.h>

namespace rvl {

std::size_t pictureBytes(const Picture& pic) {
  return sizeof(std::string) + (pic ? pic->capacity() : 0);
}

std::size_t recordBytes(const RvlReq& req) {
  return sizeof(RvlReq) + req.url.capacity() + req.keys.capacity() + req.buttons.capacity() +
         req.imgType.capacity() + req.rvlMode.capacity();
}

PictureStore img(processLedger(), pictureBytes);
MapStore ismap(processLedger(), recordBytes);

std::string imgPathFor(std::string_view seq, std::string_view ext) {
  return fmt::format("/img/{}.{}", seq, ext);
}

std::string mapPathFor(std::string_view seq) { return fmt::format("/map/{}.map", seq); }

}  // namespace rvl
