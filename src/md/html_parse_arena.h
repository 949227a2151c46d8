#pragma once
// Memory for the HTML5 parser (its allocator hooks), handed out from large blocks and given back
// all at once. The parser allocates for every node, attribute and text; a bump arena freed in one
// go is much faster than malloc and spares the recursive tree teardown that a deep page would
// overflow. Blocks go back to a small shared pool, so that the next page does not pay the kernel
// again for fresh pages of memory. One arena serves one parse on one thread.
//
// The arena also bounds what a parse may cost. Some small pages make the parser build a huge
// tree (every open formatting element is rebuilt in each new paragraph); once the arena has
// handed out `budget` bytes, the next allocation jumps back to the caller's setjmp on escape(),
// as the parser has no way to report a failed allocation. The parser is C and keeps every byte
// it owns in this arena, so nothing is left behind when the arena goes.

#include <csetjmp>
#include <cstddef>
#include <vector>

namespace rvl::md {

class HtmlParseArena {
 public:
  explicit HtmlParseArena(size_t budget) : budget_(budget) {}
  HtmlParseArena(const HtmlParseArena&) = delete;
  HtmlParseArena& operator=(const HtmlParseArena&) = delete;
  ~HtmlParseArena();

  // The parser's allocator and deallocator; `self` is the arena.
  static void* alloc(void* self, size_t n);
  static void release(void* self, void* p);

  // An allocation for a caller that can report failure itself: nullptr beyond the budget.
  void* tryAlloc(size_t n);

  // Where an allocation beyond the budget jumps to (with the value 1); set with setjmp before
  // the parser runs.
  std::jmp_buf& escape() { return escape_; }

 private:
  void* take(size_t n);
  void* newBlock();

  size_t budget_;
  size_t handedOut_ = 0;
  std::jmp_buf escape_;

  std::vector<void*> blocks_;  // kBlock bytes each, returned to the pool
  std::vector<void*> big_;     // single allocations larger than a block
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace rvl::md
