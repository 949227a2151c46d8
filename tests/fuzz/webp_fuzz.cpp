// WebP decoding (still and first frame of an animation) and the scaler.
#include "imaging/webp.h"

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::checkDecoder(rvl::imaging::decodeWebpWithin, data, size);
  return 0;
}
