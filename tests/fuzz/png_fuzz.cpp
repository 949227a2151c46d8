// PNG decoding and the scaler.
#include "imaging/png.h"

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::checkDecoder(rvl::imaging::decodePngWithin, data, size);
  return 0;
}
