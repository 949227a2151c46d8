#include "shtml/page_text.h"

namespace rvl::shtml {

std::string asciify(std::string_view html) {
  std::string out(html);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) > 127) c = '.';
  }
  return out;
}

}  // namespace rvl::shtml
