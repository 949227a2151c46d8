#include "md/html_parse_arena.h"

#include <cstdlib>
#include <mutex>

#include "util/large_buffer.h"

namespace rvl::md {
namespace {

// Blocks are huge pages: a large page's parse touches tens of megabytes of fresh memory, and one
// page fault per 2 MB costs far less than one per 4 KB (see large_buffer.h).
constexpr size_t kBlock = kHugePageSize;
constexpr size_t kPoolBlocks = 16;  // at most 32 MB kept between pages

// Blocks kept between pages; freed when the program ends.
struct Pool {
  ~Pool() {
    for (void* b : blocks) std::free(b);
  }
  std::vector<void*> blocks;
};
std::mutex poolMutex;
Pool pool;

void* mallocOrDie(size_t n) {
  void* p = std::malloc(n);
  if (!p) std::abort();  // the parser has no way to report a failed allocation
  return p;
}

void* newHugeBlock() {
  void* p = allocateLarge(kBlock);
  if (!p) std::abort();  // as mallocOrDie
  return p;
}

}  // namespace

HtmlParseArena::~HtmlParseArena() {
  for (void* b : big_) std::free(b);
  std::lock_guard lock(poolMutex);
  for (void* b : blocks_) {
    if (pool.blocks.size() < kPoolBlocks) pool.blocks.push_back(b);
    else std::free(b);
  }
}

void* HtmlParseArena::alloc(void* self, size_t n) {
  // No object with a destructor may live in this frame: the jump leaves it and the parser's.
  auto* arena = static_cast<HtmlParseArena*>(self);
  if (n > arena->budget_ - arena->handedOut_) std::longjmp(arena->escape_, 1);
  arena->handedOut_ += n;
  return arena->take(n);
}

void* HtmlParseArena::tryAlloc(size_t n) {
  if (n > budget_ - handedOut_) return nullptr;
  handedOut_ += n;
  return take(n);
}

void HtmlParseArena::release(void*, void*) {}

void* HtmlParseArena::take(size_t n) {
  n = (n + 15) & ~size_t(15);
  if (n > kBlock) {
    big_.push_back(mallocOrDie(n));
    return big_.back();
  }
  if (n > left_) {
    next_ = static_cast<char*>(newBlock());
    left_ = kBlock;
  }
  void* p = next_;
  next_ += n;
  left_ -= n;
  return p;
}

void* HtmlParseArena::newBlock() {
  void* b = nullptr;
  {
    std::lock_guard lock(poolMutex);
    if (!pool.blocks.empty()) {
      b = pool.blocks.back();
      pool.blocks.pop_back();
    }
  }
  if (!b) b = newHugeBlock();
  blocks_.push_back(b);
  return b;
}

}  // namespace rvl::md
