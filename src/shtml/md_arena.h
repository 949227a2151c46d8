#pragma once
// Memory for the HTML5 parser (its allocator hooks), handed out from large blocks and given back
// all at once. The parser allocates for every node, attribute and text; a bump arena freed in one
// go is much faster than malloc and spares the recursive tree teardown that a deep page would
// overflow. Blocks go back to a small shared pool, so that the next page does not pay the kernel
// again for fresh pages of memory. One arena serves one parse on one thread.

#include <cstddef>
#include <vector>

namespace rvl::md {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // The parser's allocator and deallocator; `self` is the arena.
  static void* alloc(void* self, size_t n);
  static void release(void* self, void* p);

 private:
  void* take(size_t n);
  void* newBlock();

  std::vector<void*> blocks_;  // kBlock bytes each, returned to the pool
  std::vector<void*> big_;     // single allocations larger than a block
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace rvl::md
