// GIF decoding (first frame) and the scaler.
#include "imaging/gif_decode.h"

#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::checkDecoder(rvl::imaging::decodeGifWithin, data, size);
  return 0;
}
