#pragma once
// Output buffering of the GIF stream: bytes collect in 4096 bytes and reach the caller's writer a
// full buffer at a time. The first error of the caller's writer is kept: every later write and the
// final flush report it and write nothing more.

#include <array>
#include <optional>

#include "zif/zif.h"

namespace zif::detail {

class BufferedWriter {
 public:
  static constexpr std::size_t kSize = 4096;

  explicit BufferedWriter(Writer& dst) : dst_(dst) {}

  Status write(std::span<const std::uint8_t> bytes);
  Status writeByte(std::uint8_t b) { return write({&b, 1}); }
  // Hands what is buffered to the caller's writer.
  Status flush();

 private:
  Writer& dst_;
  std::array<std::uint8_t, kSize> buf_;
  std::size_t n_ = 0;
  std::optional<std::string> err_;
};

}  // namespace zif::detail
