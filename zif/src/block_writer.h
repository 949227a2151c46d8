#pragma once
// Splits the LZW output into GIF data sub-blocks: a length byte and up to 255 data bytes. Every
// sub-block but the last carries exactly 255 bytes, however the input is divided into writes.
// `close` writes the last, partial sub-block; the block terminator is the caller's.

#include <array>

#include "buffered_writer.h"

namespace zif::detail {

class BlockWriter final : public Writer {
 public:
  explicit BlockWriter(BufferedWriter& w) : w_(w) {}

  Status write(std::span<const std::uint8_t> bytes) override;
  Status close();

 private:
  BufferedWriter& w_;
  std::array<std::uint8_t, 256> buf_;  // [0] = length of the sub-block being filled, then its data
  std::size_t n_ = 0;                  // data bytes in buf_, 0..254 between calls
};

}  // namespace zif::detail
