/*
 * Both writers append after whatever the container already holds and return success; a failed
 * allocation throws instead.
 */
#include "zif/zif.h"

namespace zif {

Status VectorWriter::write(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return {};
}

Status StringWriter::write(std::span<const std::uint8_t> bytes) {
  out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {};
}

}  // namespace zif
