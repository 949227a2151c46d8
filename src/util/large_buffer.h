#pragma once
// Memory for buffers of megabytes that are written through as soon as they are taken: decoded
// screenshots, parse arenas. Fresh memory costs a page fault on its first touch of each 4 KB page,
// and on a virtual machine a fault takes microseconds: the 40 MB of a whole-page screenshot took
// 160 ms to fault in, longer than its decode. A buffer of at least 2 MB is therefore taken whole
// 2 MB pages at a time, aligned to them and marked for the kernel's transparent huge pages, so
// that it faults in 2 MB at a time (where huge pages are off, the mark does nothing and the
// buffer works all the same). Smaller buffers come from malloc as usual.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace rvl {

inline constexpr std::size_t kHugePageSize = std::size_t(2) << 20;

// `bytes` of uninitialised memory, or nullptr when there is none. Give it back with std::free.
void* allocateLarge(std::size_t bytes) noexcept;

struct FreeLarge {
  void operator()(void* p) const noexcept { std::free(p); }
};

// An array owned as allocateLarge gave it.
template <class T>
using LargeArray = std::unique_ptr<T[], FreeLarge>;

// allocateLarge for `n` objects of T, which stay uninitialised; throws std::bad_alloc when memory
// is short, as new would.
template <class T>
LargeArray<T> makeLargeArray(std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  void* p = allocateLarge(n * sizeof(T));
  if (!p) throw std::bad_alloc();
  return LargeArray<T>(static_cast<T*>(p));
}

}  // namespace rvl
