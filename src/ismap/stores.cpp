#include "ismap/stores.h"

#include <fmt/format.h>

namespace rvl {

PictureStore img;
MapStore ismap;

std::string imgPathFor(std::string_view seq, std::string_view ext) {
  return fmt::format("/img/{}.{}", seq, ext);
}

std::string mapPathFor(std::string_view seq) { return fmt::format("/map/{}.map", seq); }

}  // namespace rvl
