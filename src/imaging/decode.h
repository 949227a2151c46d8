#pragma once
// Decoding by content: the type is sniffed from the bytes, never taken from an address or header.

#include "imaging/image.h"

#include <string_view>

namespace rvl::imaging {

// Decodes "image/gif" (first frame), "image/png", "image/jpeg" and "image/webp".
// Any other type fails with "unknown content type: " followed by the type.
Result<Image> decodeByType(std::string_view contentType, Bytes data);

// sniffContentType, then decodeByType.
Result<Image> decodeImage(Bytes data);

}  // namespace rvl::imaging
