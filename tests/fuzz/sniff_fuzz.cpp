// Content sniffing of the first bytes of a body or an image.
#include "util/sniff.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string type = rvl::sniffContentType({data, size});
  // Only the first bytes count: more data after them must not change the answer.
  if (size > rvl::kSniffLength && rvl::sniffContentType({data, rvl::kSniffLength}) != type) std::abort();
  if (type.empty()) std::abort();
  return 0;
}
