#pragma once
// Memory for one Markdown parse and render. A page of a few megabytes becomes millions of small
// nodes and strings; taking them from large slabs that are given back at once (those of the
// converter's arena), instead of one system allocation each and one free each at the end, is a
// good part of the render's time.
//
// The Markdown library's allocator hooks carry no context, so the arena in use is the one that
// is active on the calling thread: every call that parses, walks, changes, renders or frees a
// document made with allocator() must run on that thread while the arena is active.

struct cmark_mem;

namespace rvl::shtml {

class MarkdownRenderArena {
 public:
  // Makes this arena the calling thread's until it is destroyed.
  MarkdownRenderArena();
  // Returns every block at once; the documents made in it must be gone.
  ~MarkdownRenderArena();
  MarkdownRenderArena(const MarkdownRenderArena&) = delete;
  MarkdownRenderArena& operator=(const MarkdownRenderArena&) = delete;

  // Allocation hooks that serve the calling thread's active arena. Memory comes zeroed, and
  // freeing a small block does nothing until the arena ends.
  static cmark_mem* allocator();

  struct Impl;

 private:
  Impl* impl_;
  Impl* previous_;
};

}  // namespace rvl::shtml
