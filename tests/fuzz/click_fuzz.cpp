// The click position an old browser appends to an image-map link.
#include "ismap/click_scan.h"

#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const rvl::ClickScan scan = rvl::scanClick(in.rest());
  if (scan.n < 0 || scan.n > 2 || (scan.n == 2) != scan.err.empty()) std::abort();
  return 0;
}
