#include "util/large_buffer.h"

#include <sys/mman.h>

namespace rvl {

void* allocateLarge(std::size_t bytes) noexcept {
  if (bytes < kHugePageSize) return std::malloc(bytes == 0 ? 1 : bytes);
  const std::size_t rounded = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  if (rounded < bytes) return nullptr;  // beyond what can be addressed
  void* p = std::aligned_alloc(kHugePageSize, rounded);
  if (p) ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the memory works all the same
  return p;
}

}  // namespace rvl
