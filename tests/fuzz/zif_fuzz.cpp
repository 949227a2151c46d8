// The zif encoder, read back by giflib: every pixel must come back as exactly the palette index
// it was mapped to, for the web-safe encoder and for a paletted image with its own palette.
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "support/foreign_images.h"
#include "zif/zif.h"

namespace {

// The first image's indices as giflib reads them, with its screen size checked.
std::vector<uint8_t> decodeIndices(const std::vector<uint8_t>& gif, int width, int height) {
  const auto read = rvl::testing::readGif(gif);
  if (!read) std::abort();
  const auto& f = *read;
  if (f.imageCount != 1 || f.screenW != width || f.screenH != height || f.width != width || f.height != height)
    std::abort();
  return f.indices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const int width = 1 + in.byte() % 80, height = 1 + in.byte() % 60;
  const int workers = in.byte() % 5;
  const int colours = 1 + in.byte();
  const std::string_view rest = in.rest();
  auto byteAt = [&](size_t i) { return rest.empty() ? uint8_t(0) : static_cast<uint8_t>(rest[i % rest.size()]); };

  // Web-safe: straight-alpha pixels from the input.
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = byteAt(i);
  std::vector<uint8_t> gif;
  zif::VectorWriter out(gif);
  const zif::NRGBA8View view{rgba.data(), width * 4, {0, 0, width, height}};
  if (!zif::Encode(out, view, zif::Options{workers})) std::abort();
  const std::vector<uint8_t> got = decodeIndices(gif, width, height);
  for (size_t p = 0; p < got.size(); ++p) {
    const zif::Rgba8 c{rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2], rgba[4 * p + 3]};
    if (got[p] != zif::webSafeIndex(zif::premultiply(c))) std::abort();
  }

  // Paletted: indices within a palette of 1..256 colours.
  std::vector<zif::Rgba8> palette(static_cast<size_t>(colours));
  for (int i = 0; i < colours; ++i) palette[size_t(i)] = {byteAt(3 * i), byteAt(3 * i + 1), byteAt(3 * i + 2), 255};
  std::vector<uint8_t> indices(size_t(width) * height);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(byteAt(i + 7) % colours);
  gif.clear();
  const zif::PalettedView paletted{indices.data(), width, {0, 0, width, height}, palette};
  if (!zif::encodeGIF(out, paletted, workers)) std::abort();
  if (decodeIndices(gif, width, height) != indices) std::abort();
  return 0;
}
