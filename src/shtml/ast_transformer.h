#pragma once
// Rewrites a parsed Markdown document so that the rendered page keeps the old browser inside the
// proxy: every link (autolinked bare addresses included) points at the proxy's page route in the
// page's text mode, its fragment kept (a link into the page itself keeps only its fragment), and every image is fetched, shrunk, re-encoded and stored, then addressed below /imgz/.
// An image that fails is logged and dropped; its alternative text and its siblings stay.
//
// A page's images are fetched and shrunk kParallelFetches at a time (decoding and encoding no
// more at once than the machine has cores, see fetchImage), yet the page, the store entries and
// the log lines come out as if the images had been handled one after the other in document order:
// each image's lines are held back until the images before it are done. The page's images share
// a decoded-pixel budget (kPagePixelBudget) and the transformer's deadline.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shtml/fetch_pool.h"
#include "shtml/small_img.h"
#include "store/bounded_store.h"
#include "util/error.h"
#include "util/thread_starter.h"

struct cmark_node;

namespace rvl::shtml {

// Stores the image at src under id; returns the number of bytes stored. fetchImage in production.
using ImageFetcher = std::function<Result<std::int64_t>(
    std::string_view id, std::string_view src, std::string_view imgType, std::int64_t maxSize,
    std::int64_t imgOpt)>;

// Image downloads of one page at once, as many as a browser opens to one server.
inline constexpr std::size_t kParallelFetches = 6;

// How long an html-mode page may take from the start of its conversion (page download included)
// until its last image is in: images not in by then are left out with their error line. Each
// image download also keeps its own limit (ImageLimits); this bounds the page as a whole.
inline constexpr std::chrono::seconds kHtmlPageTimeLimit{30};

struct AstTransformer {
  std::string imgType;
  std::int64_t maxSize = 0;
  std::int64_t imgOpt = 0;    // colour count for "gif", quality for "jpg", else 0
  std::int64_t totSize = 0;   // bytes of every image stored for this page so far
  ImageFetcher fetch;         // empty: fetchImage
  // Images not fetched by then are left out with their error line; none: only each download's
  // own time limit holds.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
  std::uint64_t pixelBudget = kPagePixelBudget;  // decoded pixels of all the page's images
  std::size_t parallelFetches = kParallelFetches;  // 1: one image after the other
  // For a browser that uses the proxy as its HTTP proxy, the base of the proxy's own addresses
  // ("http://host:port", see http::Request::ownBase): links are then written as plain http://
  // addresses of their targets (plainLink) and images as absolute addresses of the proxy.
  // Empty: links through the proxy's page route, images below /imgz/ of the current site.
  std::string ownBase = {};
  // The page's own address: links to it keep only their fragment. Empty: none is taken for it.
  std::string pageUrl = {};
  // The user's charset setting, which links through the proxy carry on; empty: none.
  std::string charset = {};
  // The mode links through the proxy's page route ask for: "html", or "read" in the reader view,
  // so that following an article's link reads the next article.
  std::string mode = "html";
  ThreadStarter startThread{};  // starts the image threads; empty: std::thread
  StoreOwner owner{};  // the page request that stores the images

  // Rewrites every link and fetches every image of the document; returns when all are done.
  void transform(cmark_node* document);

 private:
  struct Batch;
  void processImages(const std::vector<cmark_node*>& images, Batch& batch);
};

}  // namespace rvl::shtml
