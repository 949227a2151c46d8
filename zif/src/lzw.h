#pragma once
// The LZW compressor of the GIF format: codes packed least significant bit first, a clear code
// before the first data code, code width growing from litWidth + 1 up to 12 bits, a clear code and a
// fresh table whenever the next code to assign would be 4095, and the end code followed by the last
// partial byte on close. Output is collected in a private buffer and handed to `dst` in large writes.
//
// The dictionary is a table indexed directly by (next byte, prefix code), so extending a match costs
// one memory probe per input byte, and the probes for one byte value stay within 8 KB. Runs of one
// byte value, the bulk of a page screenshot, skip even that: the codes for the strings b, bb, bbb...
// are kept in order, so a run is matched by counting equal bytes and looking up one code.
// A reset clears only the entries made since the last one. The tables (4 MB) are pooled: page
// faults and zeroing on every image would cost more than the compression of a small one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zif/zif.h"

namespace zif::detail {

struct LzwTables;

class LzwWriter {
 public:
  // litWidth: the GIF minimum code size, 2..8; every input byte must be below 1 << litWidth.
  LzwWriter(Writer& dst, int litWidth);
  ~LzwWriter();
  LzwWriter(const LzwWriter&) = delete;
  LzwWriter& operator=(const LzwWriter&) = delete;

  // Compresses `data`; after a failed write of `dst`, returns that error without doing anything.
  Status write(std::span<const std::uint8_t> data);
  // Writes the pending code, the end code and the last bits, and hands everything to `dst`.
  // Does nothing more after a failed write.
  Status close();

 private:
  static constexpr std::uint32_t kCodes = 4096;
  static constexpr std::uint32_t kMaxCode = kCodes - 1;
  static constexpr std::uint32_t kNoCode = 0xFFFFFFFF;

  void clearTable();
  void reset();
  Status drain();

  Writer& dst_;
  const int litWidth_;
  const std::uint32_t clear_;
  std::uint32_t width_;            // bits of the next code written
  std::uint32_t hi_;               // last code assigned (the end code right after a reset)
  std::uint32_t overflow_;         // hi_ value at which width_ grows
  std::uint32_t saved_ = kNoCode;  // the match carried from one write to the next
  // The two large tables, borrowed from a process-wide pool and returned clean by the destructor:
  // table [byte << 12 | code] -> code of that string extended by byte, 0 for none;
  // runCode [n << 8 | b] -> code for byte b repeated n times, valid for n up to maxRun_[b].
  std::unique_ptr<struct LzwTables, void (*)(LzwTables*)> tables_;
  std::uint32_t slot_[kCodes];  // table index of each assigned code
  // runLen_[c] is n when code c stands for byte runByte_[c] repeated n times, else 0.
  std::uint16_t runLen_[kCodes];
  std::uint8_t runByte_[kCodes];
  std::uint16_t maxRun_[256];
  std::uint64_t bits_ = 0;
  std::uint32_t nBits_ = 0;
  std::vector<std::uint8_t> out_;
  std::size_t outLen_ = 0;
  std::optional<std::string> err_;  // the first error of dst_; nothing is written after it
  bool closed_ = false;
};

}  // namespace zif::detail
