/*
 * Collects bytes behind a length byte and passes on each completed block.
 */
#include "block_writer.h"

#include <algorithm>
#include <cstring>

namespace zif::detail {

Status BlockWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t k = std::min(bytes.size(), 255 - n_);
    std::memcpy(buf_.data() + 1 + n_, bytes.data(), k);
    n_ += k;
    bytes = bytes.subspan(k);
    if (n_ == 255) {
      buf_[0] = 255;
      n_ = 0;
      if (auto st = w_.write(buf_); !st) return st;
    }
  }
  return {};
}

Status BlockWriter::close() {
  // After exactly 510 bytes both blocks are already out; an empty one here would read as the block
  // terminator.
  if (n_ == 0) return {};
  buf_[0] = static_cast<std::uint8_t>(n_);
  std::size_t len = n_ + 1;
  n_ = 0;
  return w_.write({buf_.data(), len});
}

}  // namespace zif::detail
