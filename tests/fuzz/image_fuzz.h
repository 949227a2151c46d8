#pragma once
// The check every decoder target runs: decode the file twice with fresh memory pre-filled two
// ways (a decoder that leaves pixels unwritten hands out old heap contents, which the fills
// reveal), then shrink and resample the picture as page images are.

#include "imaging/image.h"
#include "imaging/scale.h"
#include "support/fresh_memory.h"

#include <cstdio>
#include <cstdlib>

namespace rvl::fuzz {

inline void checkDecoder(Result<imaging::Image> (*decode)(imaging::Bytes), const uint8_t* data, size_t size) {
  const imaging::Bytes file(data, size);
  if (std::string diff = testing::differsUnderTwoFills([&] { return decode(file); }); !diff.empty()) {
    std::fprintf(stderr, "decoder output depends on fresh memory: %s\n", diff.c_str());
    std::abort();
  }
  auto image = decode(file);
  if (!image) return;
  if (image->width <= 0 || image->height <= 0) std::abort();
  // Sizes that depend on the input, so that every scaling ratio comes up.
  const int w = 1 + static_cast<int>(size % 97), h = 1 + static_cast<int>(size / 97 % 89);
  if (std::string diff = testing::differsUnderTwoFills([&] { return imaging::resizeNearest(*image, w, h); });
      !diff.empty()) {
    std::fprintf(stderr, "scaled output depends on fresh memory: %s\n", diff.c_str());
    std::abort();
  }
  auto small = imaging::shrinkToFit(std::move(*image), 64);
  if (!small || small->width > 64 || small->height > 64) std::abort();
}

}  // namespace rvl::fuzz
