/*
 * Replaces the global new[] and delete[] with malloc and free, filling each new array from one
 * shared atomic setting when that is not negative.
 */
#include "support/fresh_memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<int> fill{-1};
}

namespace rvl::testing {
void setFreshMemoryFill(int byte) { fill.store(byte, std::memory_order_relaxed); }
}  // namespace rvl::testing

void* operator new[](std::size_t n) {
  // malloc(0) may return null, which the next line would take for a failure.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (int byte = fill.load(std::memory_order_relaxed); byte >= 0) std::memset(p, byte, n);
  return p;
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
