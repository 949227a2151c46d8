// JPEG decoding and the scaler.
#include "imaging/jpeg.h"

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::checkDecoder(rvl::imaging::decodeJpegWithin, data, size);
  return 0;
}
