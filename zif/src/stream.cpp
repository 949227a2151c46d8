#include "stream.h"

#include <cstring>
#include <memory>

#include "bands.h"
#include "block_writer.h"
#include "lzw.h"

namespace zif::detail {
namespace {

void writeUint16(BufferedWriter& w, std::int64_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  w.write(b);
}

// The size code of the packed field: the table holds 2 << code entries.
std::uint8_t sizeCode(std::size_t tableSize) {
  std::uint8_t code = 0;
  while ((std::size_t{2} << code) < tableSize) ++code;
  return code;
}

Status writeColorTable(BufferedWriter& w, std::span<const Rgba8> palette, std::size_t tableSize) {
  for (std::size_t i = 0; i < tableSize; ++i) {
    std::uint8_t rgb[3] = {0, 0, 0};
    if (i < palette.size()) rgb[0] = palette[i].r, rgb[1] = palette[i].g, rgb[2] = palette[i].b;
    if (auto st = w.write(rgb); !st) return st;
  }
  return {};
}

Status writeLzwData(BufferedWriter& w, const IndexImage& image, int litWidth,
                    std::ptrdiff_t workers) {
  const std::int64_t width = image.width, height = image.height;
  // The compressor wants one contiguous run of indices. Rows that already lie back to back (as
  // the mapping stage leaves them) are compressed in place; others are gathered first, a band of
  // rows per worker.
  const std::uint8_t* data = image.pix;
  std::unique_ptr<std::uint8_t[]> gathered;
  if (image.stride != width && workers > 0) {
    gathered.reset(new std::uint8_t[width * height]);
    forEachBand(BandSplit{workers, height / workers}, height, [&](std::int64_t first, std::int64_t last) {
      for (std::int64_t y = first; y < last; ++y)
        std::memcpy(gathered.get() + y * width, image.pix + y * image.stride, width);
    });
    data = gathered.get();
  }

  BlockWriter blocks(w);
  LzwWriter lzw(blocks, litWidth);
  if (width * height > 0) {
    if (auto st = lzw.write({data, static_cast<std::size_t>(width * height)}); !st) return st;
  }
  if (auto st = lzw.close(); !st) return st;
  return blocks.close();
}

}  // namespace

std::size_t colorTableSize(std::size_t n) {
  // A table of one entry cannot be described: the smallest size code means two.
  std::size_t size = 2;
  while (size < n && size < 256) size <<= 1;
  return size;
}

Status writeGif(Writer& dst, const IndexImage& image, std::ptrdiff_t workers) {
  BufferedWriter w(dst);
  static constexpr std::uint8_t kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
  if (auto st = w.write(kSignature); !st) return st;

  // Single bytes and 16-bit values go unchecked: a failure stays in w and surfaces below.
  writeUint16(w, image.width);
  writeUint16(w, image.height);
  const std::size_t tableSize = colorTableSize(image.palette.size());
  w.writeByte(0x80 | sizeCode(tableSize));
  w.writeByte(0);  // background colour index
  w.writeByte(0);  // pixel aspect ratio
  writeColorTable(w, image.palette, tableSize);

  w.writeByte(0x2C);
  writeUint16(w, 0);
  writeUint16(w, 0);
  writeUint16(w, image.width);
  writeUint16(w, image.height);
  w.writeByte(0x00);

  int litWidth = 2;
  while (litWidth < 8 && (std::size_t{1} << litWidth) < image.palette.size()) ++litWidth;
  w.writeByte(static_cast<std::uint8_t>(litWidth));

  if (auto st = writeLzwData(w, image, litWidth, workers); !st) return st;

  w.writeByte(0x00);  // block terminator
  w.writeByte(0x3B);  // trailer
  return w.flush();
}

}  // namespace zif::detail
