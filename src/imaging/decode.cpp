/*
 * Hands picture bytes to the decoder for their type and passes its result or error back unchanged.
 */
#include "imaging/decode.h"

#include "imaging/gif_decode.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/sniff.h"
#include "imaging/webp.h"

#include <string>

namespace rvl::imaging {

// The comparison is exact: "image/PNG" or a type with parameters falls through to the error.
Result<Image> decodeByType(std::string_view contentType, Bytes data) {
  if (contentType == "image/gif") return decodeGif(data);
  if (contentType == "image/png") return decodePng(data);
  if (contentType == "image/jpeg") return decodeJpeg(data);
  if (contentType == "image/webp") return decodeWebp(data);
  return fail("unknown content type: " + std::string(contentType));
}

Result<Image> decodeImage(Bytes data) { return decodeByType(sniffContentType(data), data); }

}  // namespace rvl::imaging
