#pragma once
// Rewrites a parsed Markdown document so that the rendered page keeps the old browser inside the
// proxy: every link (autolinked bare addresses included) points at the proxy's html-mode page
// route, and every image is fetched, shrunk, re-encoded and stored, then addressed below /imgz/.
// An image that fails is logged and dropped; its alternative text and its siblings stay.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

struct cmark_node;

namespace rvl::shtml {

// Stores the image at src under id; returns the number of bytes stored. fetchImage in production.
using ImageFetcher = std::function<Result<std::int64_t>(
    std::string_view id, std::string_view src, std::string_view imgType, std::int64_t maxSize,
    std::int64_t imgOpt)>;

struct AstTransformer {
  std::string imgType;
  std::int64_t maxSize = 0;
  std::int64_t imgOpt = 0;    // colour count for "gif", quality for "jpg", else 0
  std::int64_t totSize = 0;   // bytes of every image stored for this page so far
  ImageFetcher fetch;         // empty: fetchImage

  // Walks the document depth first, in document order; images are fetched one after the other.
  void transform(cmark_node* document);
};

}  // namespace rvl::shtml
