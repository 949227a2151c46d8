#include "shtml/page_text.h"

#include <fmt/format.h>

namespace rvl::shtml {

std::string asciify(std::string_view html) {
  std::string out(html);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) > 127) c = '.';
  }
  return out;
}

std::string sizeText(std::int64_t totSize) {
  float kb = static_cast<float>(totSize) * (1.0f / 1024.0f);
  return fmt::format("{:.0f} KB", kb);
}

}  // namespace rvl::shtml
