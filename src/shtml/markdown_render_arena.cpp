#include "shtml/markdown_render_arena.h"

#include "md/html_parse_arena.h"

#include <cmark-gfm.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rvl::shtml {

// Small blocks come from the converter's arena (large slabs, reused between pages); each keeps
// its size in a header before it, so that growing it knows how much to copy. Large blocks (the
// growing output text, long strings) live on their own and are really freed and reallocated,
// since copying them on every growth would cost more than the system does.
struct MarkdownRenderArena::Impl {
  static constexpr std::size_t kLarge = 64 << 10;
  static constexpr std::size_t kOwn = ~std::size_t{0};  // slot value of a block from the slabs

  struct Header {
    std::size_t size;  // bytes usable after the header
    std::size_t slot;  // index in large, or kOwn
  };
  static_assert(sizeof(Header) % 16 == 0);

  md::HtmlParseArena slabs{~std::size_t{0}};  // no budget: the Markdown comes from our own converter
  std::vector<Header*> large;  // null once freed

  ~Impl() {
    for (Header* h : large) std::free(h);
  }

  [[noreturn]] static void outOfMemory() {
    // As the library's own allocator does: it has no way to report a failed allocation.
    std::fputs("Markdown arena: out of memory\n", stderr);
    std::abort();
  }

  void* allocate(std::size_t n) {
    if (n >= kLarge) return allocateApart(n);
    auto* h = static_cast<Header*>(md::HtmlParseArena::alloc(&slabs, sizeof(Header) + n));
    std::memset(h + 1, 0, n);  // slabs are reused between pages
    h->size = n;
    h->slot = kOwn;
    return h + 1;
  }

  void* allocateApart(std::size_t n) {
    auto* h = static_cast<Header*>(std::calloc(1, sizeof(Header) + n));
    if (!h) outOfMemory();
    h->size = n;
    h->slot = large.size();
    large.push_back(h);
    return h + 1;
  }

  void* resize(void* p, std::size_t n) {
    if (!p) return allocate(n);
    Header* h = static_cast<Header*>(p) - 1;
    if (h->slot != kOwn) {
      std::size_t old = h->size;
      auto* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + n));
      if (!moved) outOfMemory();
      if (n > old) std::memset(reinterpret_cast<char*>(moved + 1) + old, 0, n - old);
      moved->size = n;
      large[moved->slot] = moved;
      return moved + 1;
    }
    if (n <= h->size) return p;
    void* fresh = allocate(n);
    std::memcpy(fresh, p, h->size);
    return fresh;
  }

  void release(void* p) {
    if (!p) return;
    Header* h = static_cast<Header*>(p) - 1;
    if (h->slot == kOwn) return;
    large[h->slot] = nullptr;
    std::free(h);
  }
};

namespace {

thread_local MarkdownRenderArena::Impl* active = nullptr;

void* arenaCalloc(std::size_t count, std::size_t size) {
  if (size && count > ~std::size_t{0} / size) MarkdownRenderArena::Impl::outOfMemory();
  return active->allocate(count * size);
}
void* arenaRealloc(void* p, std::size_t n) { return active->resize(p, n); }
void arenaFree(void* p) { active->release(p); }

cmark_mem hooks{arenaCalloc, arenaRealloc, arenaFree};

}  // namespace

MarkdownRenderArena::MarkdownRenderArena() : impl_(new Impl), previous_(active) { active = impl_; }

MarkdownRenderArena::~MarkdownRenderArena() {
  active = previous_;
  delete impl_;
}

cmark_mem* MarkdownRenderArena::allocator() { return &hooks; }

}  // namespace rvl::shtml
