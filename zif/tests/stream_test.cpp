// The GIF stream byte for byte: layout, sub-blocks, LZW edge cases and writer failures.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "block_writer.h"
#include "gif_decode.h"
#include "lzw.h"
#include "zif/zif.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ziftest::encodeOk;

Bytes tail(const Bytes& b, std::size_t from) { return Bytes(b.begin() + from, b.end()); }

// Data sub-blocks from `offset` up to the terminator: their lengths, and the data joined.
std::pair<std::vector<int>, Bytes> subBlocks(const Bytes& gif, std::size_t offset) {
  std::vector<int> lengths;
  Bytes data;
  while (offset < gif.size() && gif[offset] != 0) {
    int n = gif[offset];
    lengths.push_back(n);
    data.insert(data.end(), gif.begin() + offset + 1, gif.begin() + offset + 1 + n);
    offset += 1 + n;
  }
  EXPECT_EQ(tail(gif, offset), (Bytes{0x00, 0x3B}));
  return {lengths, data};
}

TEST(Stream, WebSafeLayout) {
  for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {300, 7}, {0, 5}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Bytes grey(std::size_t(w) * h, 0x80);
    auto gif = encodeOk(zif::Gray8View{grey.data(), w, {0, 0, w, h}});
    ASSERT_GE(gif.size(), 796u);
    EXPECT_EQ(Bytes(gif.begin(), gif.begin() + 13),
              (Bytes{'G', 'I', 'F', '8', '9', 'a', std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h),
                     std::uint8_t(h >> 8), 0x87, 0x00, 0x00}));
    EXPECT_EQ(Bytes(gif.begin() + 13 + 648, gif.begin() + 781), Bytes(120, 0));
    EXPECT_EQ(Bytes(gif.begin() + 781, gif.begin() + 792),
              (Bytes{0x2C, 0, 0, 0, 0, std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8), 0x00, 8}));
    subBlocks(gif, 792);
  }
}

TEST(Stream, ExactBytesOfTinyImages) {
  std::uint8_t black[4] = {0, 0, 0, 255};
  auto one = encodeOk(zif::NRGBA8View{black, 4, {0, 0, 1, 1}});
  EXPECT_EQ(one.size(), 799u);
  EXPECT_EQ(tail(one, 792), (Bytes{0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B}));

  // No pixels at all: the clear code and the end code. (giflib refuses to slurp images without
  // pixels, so the bytes are the check here.)
  for (auto rect : {zif::Rect{0, 0, 0, 5}, zif::Rect{0, 0, 5, 0}, zif::Rect{0, 0, 0, 0}}) {
    auto gif = encodeOk(zif::Gray8View{black, 0, rect});
    ASSERT_EQ(gif.size(), 798u);
    EXPECT_EQ(gif[8], rect.maxY);
    EXPECT_EQ(tail(gif, 792), (Bytes{0x03, 0x00, 0x03, 0x02, 0x00, 0x3B}));
  }
}

// Compresses `data` alone and returns the LZW bytes.
Bytes lzw(const Bytes& data, int litWidth) {
  Bytes out;
  zif::VectorWriter w(out);
  zif::detail::LzwWriter z(w, litWidth);
  EXPECT_TRUE(z.write(data));
  EXPECT_TRUE(z.close());
  return out;
}

TEST(Stream, SubBlocksOf255And256CompressedBytes) {
  // Random rows of growing width until the compressed data is exactly 255, and 256, bytes long.
  std::map<std::size_t, Bytes> rowFor;
  for (std::uint32_t seed = 1; !(rowFor.contains(255) && rowFor.contains(256)); ++seed) {
    ASSERT_LT(seed, 100u);
    std::mt19937 rng(seed);
    Bytes row;
    while (row.size() < 300) {
      row.push_back(static_cast<std::uint8_t>(rng()));
      rowFor.emplace(lzw(row, 8).size(), row);
    }
  }
  for (auto [size, lengths] : {std::pair{std::size_t{255}, std::vector<int>{255}}, {256, {255, 1}}}) {
    SCOPED_TRACE(size);
    const Bytes& r = rowFor[size];
    std::vector<zif::Rgba8> palette(256);
    Bytes out;
    zif::VectorWriter w(out);
    ASSERT_TRUE(zif::encodeGIF(w, {r.data(), 0, {0, 0, int(r.size()), 1}, palette}));
    auto [got, data] = subBlocks(out, 792);
    EXPECT_EQ(got, lengths);
    EXPECT_EQ(data, lzw(r, 8));
  }
}

TEST(Stream, BlockWriterSplitsAt255WhateverTheWrites) {
  Bytes data(700);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  for (std::size_t chunk : {1, 7, 254, 255, 256, 700}) {
    Bytes out;
    zif::VectorWriter sink(out);
    zif::detail::BufferedWriter buffered(sink);
    zif::detail::BlockWriter blocks(buffered);
    for (std::size_t i = 0; i < data.size(); i += chunk)
      ASSERT_TRUE(blocks.write({data.data() + i, std::min(chunk, data.size() - i)}));
    ASSERT_TRUE(blocks.close());
    ASSERT_TRUE(buffered.flush());
    ASSERT_EQ(out.size(), 703u) << chunk;
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[256], 255);
    EXPECT_EQ(out[512], 190);
    out.erase(out.begin() + 512);
    out.erase(out.begin() + 256);
    out.erase(out.begin());
    EXPECT_EQ(out, data) << chunk;
  }
}

// A writer that refuses every write and records what it was offered.
class FailingWriter final : public zif::Writer {
 public:
  zif::Status write(std::span<const std::uint8_t> bytes) override {
    sizes.push_back(bytes.size());
    return std::unexpected(std::string("disk full"));
  }
  std::vector<std::size_t> sizes;
};

TEST(Stream, WriterFailureIsReturnedFromTheRightStep) {
  // Small: everything fits the 4096-byte buffer, so the writer is first reached by the final flush.
  std::uint8_t black[4] = {0, 0, 0, 255};
  FailingWriter small;
  auto st = zif::Encode(small, zif::NRGBA8View{black, 4, {0, 0, 1, 1}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "disk full");
  EXPECT_EQ(small.sizes, (std::vector<std::size_t>{799}));

  // Large: the buffer fills during compression; that failure ends the encoding, nothing follows.
  std::mt19937 rng(3);
  Bytes noise(200 * 200 * 4);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  const zif::NRGBA8View view{noise.data(), 800, {0, 0, 200, 200}};
  auto before = encodeOk(view);
  FailingWriter large;
  st = zif::Encode(large, view);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "disk full");
  EXPECT_EQ(large.sizes, (std::vector<std::size_t>{4096}));
  // The compressor's tables are reused; one abandoned halfway must not leak into the next image.
  EXPECT_EQ(encodeOk(view), before);
}

TEST(EncodeGIF, RefusesWhatItCannotWrite) {
  std::uint8_t px[4] = {0, 1, 2, 3};
  std::vector<zif::Rgba8> four(4), two(2), none;
  struct Case {
    const char* name;
    zif::PalettedView view;
    std::string error;
  };
  const Case cases[] = {
      {"empty palette", {px, 2, {0, 0, 2, 2}, none}, "gif: cannot encode image block with empty palette"},
      {"index beyond a 2-entry table", {px, 2, {0, 0, 2, 2}, two}, "gif: pixel index beyond the colour table"},
      {"too wide", {px, 2, {0, 0, 65536, 1}, four}, "gif: image is too large to encode"},
  };
  for (const auto& c : cases) {
    Bytes out;
    zif::VectorWriter w(out);
    auto st = zif::encodeGIF(w, c.view);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error(), c.error) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
  // Indices that the padded table holds are fine: 3 colours pad to 4.
  std::vector<zif::Rgba8> three(3);
  Bytes out;
  zif::VectorWriter w(out);
  EXPECT_TRUE(zif::encodeGIF(w, {px, 2, {0, 0, 2, 2}, three}));
}

TEST(Lzw, SplittingTheInputDoesNotChangeTheOutput) {
  // Runs long and short across many dictionary resets, fed whole and in uneven pieces.
  std::mt19937 rng(21);
  Bytes data;
  while (data.size() < 300000) data.insert(data.end(), 1 + rng() % (rng() % 2 ? 3 : 700), std::uint8_t(rng() % 6));
  const Bytes whole = lzw(data, 8);
  for (std::size_t piece : {1, 13, 4096, 65537}) {
    Bytes out;
    zif::VectorWriter w(out);
    zif::detail::LzwWriter z(w, 8);
    for (std::size_t i = 0; i < data.size(); i += piece)
      ASSERT_TRUE(z.write({data.data() + i, std::min(piece, data.size() - i)}));
    ASSERT_TRUE(z.close());
    EXPECT_TRUE(out == whole) << "pieces of " << piece;
  }
  // And giflib reads the whole back.
  std::vector<zif::Rgba8> palette(6);
  Bytes gif;
  zif::VectorWriter w(gif);
  ASSERT_TRUE(zif::encodeGIF(w, {data.data(), 1000, {0, 0, 1000, 300}, palette}));
  auto decoded = ziftest::decodeGif(gif);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(decoded->indices == Bytes(data.begin(), data.begin() + 300000));
}

}  // namespace
