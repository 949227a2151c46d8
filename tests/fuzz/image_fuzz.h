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

// The pixel limit the targets give the decoders (a quarter megapixel), far below the product's
// 50 megapixels. A few bytes can legitimately describe a picture of tens of megapixels (LZW,
// deflate and a truncated JPEG all allow it); in Release that costs a fraction of a second, but
// under the sanitizers and coverage counters, with three decodes and two fills of each picture,
// one megapixel already takes up to 0.9 s of CPU, past the fuzzer's 2 s limit on a busy machine.
// Larger sizes stay covered where they matter: they are refused from the header with "image is
// too large".
inline constexpr uint64_t kFuzzMaxPixels = 1u << 18;

inline void checkDecoder(Result<imaging::Image> (*decodeWithin)(imaging::Bytes, uint64_t), const uint8_t* data,
                         size_t size) {
  const imaging::Bytes file(data, size);
  const auto decode = [&] { return decodeWithin(file, kFuzzMaxPixels); };
  if (std::string diff = testing::differsUnderTwoFills(decode); !diff.empty()) {
    std::fprintf(stderr, "decoder output depends on fresh memory: %s\n", diff.c_str());
    std::abort();
  }
  auto image = decode();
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
