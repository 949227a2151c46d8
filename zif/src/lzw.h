#pragma once
// The LZW compressor of the GIF format: codes packed least significant bit first, a clear code
// before the first data code, code width growing from litWidth + 1 up to 12 bits, a clear code and a
// fresh table whenever the next code to assign would be 4095, and the end code followed by the last
// partial byte on close. Output is collected in a private buffer and handed to `dst` in large writes.
//
// The dictionary is a table indexed directly by (prefix code, next byte), so extending a match costs
// one memory probe per input byte; a reset clears only the entries made since the last one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zif/zif.h"

namespace zif::detail {

class LzwWriter {
 public:
  // litWidth: the GIF minimum code size, 2..8; every input byte must be below 1 << litWidth.
  LzwWriter(Writer& dst, int litWidth);
  LzwWriter(const LzwWriter&) = delete;
  LzwWriter& operator=(const LzwWriter&) = delete;

  // Compresses `data`; after a failed write of `dst`, returns that error without doing anything.
  Status write(std::span<const std::uint8_t> data);
  // Writes the pending code, the end code and the last bits, and hands everything to `dst`.
  // Does nothing more after a failed write.
  Status close();

 private:
  static constexpr std::uint32_t kMaxCode = 4095;
  static constexpr std::uint32_t kNoCode = 0xFFFFFFFF;

  void reset();
  Status drain();

  Writer& dst_;
  const int litWidth_;
  const std::uint32_t clear_;
  std::uint32_t width_;     // bits of the next code written
  std::uint32_t hi_;        // last code assigned (or the end code right after a reset)
  std::uint32_t overflow_;  // hi_ value at which width_ grows
  std::uint32_t saved_ = kNoCode;  // the match carried from one write to the next
  std::unique_ptr<std::uint16_t[], void (*)(void*)> table_;  // (code << litWidth | byte) -> code
  std::uint32_t slot_[kMaxCode + 1];                          // table index of each assigned code
  std::uint64_t bits_ = 0;
  std::uint32_t nBits_ = 0;
  std::vector<std::uint8_t> out_;
  std::size_t outLen_ = 0;
  std::optional<std::string> err_;  // the first error of dst_; nothing is written after it
  bool closed_ = false;
};

}  // namespace zif::detail
