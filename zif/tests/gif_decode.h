#pragma once
// Reads a GIF from memory with giflib, a decoder we did not write.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "zif/zif.h"

namespace ziftest {

struct DecodedGif {
  int screenWidth = 0, screenHeight = 0;
  int left = -1, top = -1, width = 0, height = 0;
  std::vector<zif::Rgba8> colors;      // the global colour table, alpha 255
  std::vector<std::uint8_t> indices;   // width * height, row after row
  int extensionBlocks = 0;
};

// Decodes `bytes`; on failure returns giflib's error text.
std::expected<DecodedGif, std::string> decodeGif(const std::vector<std::uint8_t>& bytes);

// Runs `Encode` into a fresh buffer; an error fails the calling test.
template <class View>
std::vector<std::uint8_t> encodeOk(const View& view, std::optional<zif::Options> options = std::nullopt) {
  std::vector<std::uint8_t> out;
  zif::VectorWriter w(out);
  auto st = zif::Encode(w, view, options);
  EXPECT_TRUE(st.has_value()) << st.error();
  return out;
}

}  // namespace ziftest
