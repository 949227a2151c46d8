// Base64, as "data:" addresses of page images carry it.
#include "util/base64.h"

#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const std::string_view text = in.rest();
  // Any bytes survive the trip there and back.
  auto back = rvl::base64::decode(rvl::base64::encode(text));
  if (!back || *back != text) std::abort();
  if (auto decoded = rvl::base64::decode(text)) {
    if (decoded->size() > text.size() * 3 / 4 + 3) std::abort();
  } else if (!decoded.error().message.starts_with("illegal base64 data at input byte ")) {
    std::abort();
  }
  return 0;
}
