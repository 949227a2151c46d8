#include "shtml/ast_transformer.h"

#include <cmark-gfm.h>

#include <optional>
#include <vector>

#include "shtml/fetch_image.h"
#include "shtml/fetch_pool.h"
#include "shtml/kept_anchors.h"
#include "shtml/proxy_link.h"
#include "util/log.h"
#include "util/short_id.h"
#include "util/url.h"

namespace rvl::shtml {
namespace {

// The address the link to `dest` gets: through the proxy's page route, or for a browser that uses
// the proxy as its HTTP proxy the plain address. A fragment stays on it as the name the page's
// anchor is written with (kept_anchors.h), and a link into the page itself is that fragment
// alone, so that the old browser jumps within what it has instead of asking for the page again.
std::string rewrittenLink(std::string_view dest, const AstTransformer& t) {
  auto through = [&t](std::string_view target) {
    return t.ownBase.empty() ? proxyLink(target, t.mode, t.imgType, t.maxSize, t.charset) : plainLink(target);
  };
  std::size_t hash = dest.find('#');
  std::optional<url::Url> target = hash == std::string_view::npos ? std::nullopt : url::parse(dest);
  if (!target || (target->scheme != "http" && target->scheme != "https")) return through(dest);
  std::string fragment = "#" + fragmentName(dest.substr(hash + 1));
  target->fragment.reset();
  std::string address = target->str();
  if (!t.pageUrl.empty()) {
    std::optional<url::Url> page = url::parse(t.pageUrl);
    if (page) page->fragment.reset();
    if (page && page->str() == address) return fragment;
  }
  return through(dest.substr(0, hash)) + fragment;
}

// The images below root in document order, not counting root itself nor images inside other
// images: those are only reached when the image around them is kept. With rewriteLinks, every
// link below root is rewritten on the way.
std::vector<cmark_node*> findImages(cmark_node* root, bool rewriteLinks, const AstTransformer& t) {
  std::vector<cmark_node*> images;
  int insideImage = 0;
  cmark_iter* iter = cmark_iter_new(root);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (node == root) continue;
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_LINK:
        if (ev == CMARK_EVENT_ENTER && rewriteLinks) {
          const char* dest = cmark_node_get_url(node);
          std::string_view old = dest ? dest : "";
          std::string link = rewrittenLink(old, t);
          cmark_node_set_url(node, link.c_str());
        }
        break;
      case CMARK_NODE_IMAGE:
        if (ev == CMARK_EVENT_ENTER) {
          if (insideImage++ == 0) images.push_back(node);
        } else {
          --insideImage;
        }
        break;
      default:
        break;
    }
  }
  cmark_iter_free(iter);
  return images;
}

}  // namespace

struct AstTransformer::Batch {
  Batch(std::uint64_t pixelBudget, std::size_t width, ThreadStarter startThread)
      : budget(pixelBudget), pool(width, std::move(startThread)) {}
  PixelBudget budget;
  ImageLimits limits;
  FetchPool pool;  // last: its threads end before the budget they use
};

void AstTransformer::transform(cmark_node* document) {
  // Links are rewritten in the first walk, images fetched after it: the walk is quick and the
  // images run side by side, while their outcomes are applied and logged in document order.
  Batch batch(pixelBudget, parallelFetches, startThread);
  batch.limits.deadline = deadline;
  batch.limits.budget = &batch.budget;
  batch.limits.owner = owner;
  processImages(findImages(document, true, *this), batch);
}

void AstTransformer::processImages(const std::vector<cmark_node*>& images, Batch& batch) {
  std::vector<std::size_t> tickets;
  tickets.reserve(images.size());
  for (cmark_node* image : images) {
    const char* dest = cmark_node_get_url(image);
    std::string src = dest ? dest : "";
    std::string id = imageKey(newShortId(), imgType);
    cmark_node_set_url(image, (ownBase + "/imgz/" + id).c_str());  // kept only if the fetch succeeds
    tickets.push_back(batch.pool.add([this, &batch, id, src]() -> Result<std::int64_t> {
      if (fetch) return fetch(id, src, imgType, maxSize, imgOpt);
      return fetchImage(id, src, imgType, maxSize, imgOpt, batch.limits);
    }));
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    FetchPool::Outcome outcome = batch.pool.take(tickets[i]);
    log::replay(outcome.logLines);
    auto inner = findImages(images[i], false, *this);
    if (outcome.result) {
      totSize += *outcome.result;
    } else {
      RVL_LOG("{}", outcome.result.error().message);
      // Drop the image but keep its alternative text in its place.
      while (cmark_node* alt = cmark_node_first_child(images[i])) cmark_node_insert_before(images[i], alt);
      cmark_node_free(images[i]);  // also unlinks it
    }
    // Images inside the alternative text come next, as a document-order walk would reach them:
    // inside the kept image, or real images now in the text that took a dropped image's place.
    if (!inner.empty()) processImages(inner, batch);
  }
}

}  // namespace rvl::shtml
