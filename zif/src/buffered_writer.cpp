/*
 * Gathers bytes in a fixed buffer that write() empties through flush() whenever it fills.
 */
#include "buffered_writer.h"

#include <algorithm>
#include <cstring>

namespace zif::detail {

Status BufferedWriter::write(std::span<const std::uint8_t> bytes) {
  while (!err_ && !bytes.empty()) {
    std::size_t k = std::min(bytes.size(), kSize - n_);
    std::memcpy(buf_.data() + n_, bytes.data(), k);
    n_ += k;
    bytes = bytes.subspan(k);
    // flush() records a failure in err_, which ends the loop, so its result needs no check here.
    if (n_ == kSize) flush();
  }
  if (err_) return std::unexpected(*err_);
  return {};
}

Status BufferedWriter::flush() {
  if (!err_ && n_ > 0) {
    if (auto st = dst_.write({buf_.data(), n_}); !st) err_ = st.error();
    n_ = 0;
  }
  if (err_) return std::unexpected(*err_);
  return {};
}

}  // namespace zif::detail
