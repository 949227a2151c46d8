#include "shtml/capture_markdown.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "rvl/config.h"
#include "rvl/ui.h"
#include "shtml/ast_transformer.h"
#include "shtml/html_to_markdown.h"
#include "shtml/markdown_render.h"
#include "shtml/page_download.h"
#include "shtml/page_text.h"
#include "util/size_label.h"
#include "shtml/plain_error.h"
#include "util/log.h"
#include "util/readable_ascii.h"

namespace rvl::shtml {
namespace {

struct SimplePage {
  std::string html;          // ASCII only
  std::int64_t totSize = 0;  // bytes of every image stored for the page
};

// The colour count for "gif", the quality for "jpg", else 0.
std::int64_t imageOption(const RvlReq& req) {
  if (req.imgType == "gif") return req.nColors;
  if (req.imgType == "jpg") return req.jQual;
  return 0;
}

Result<SimplePage> simplifyPage(const RvlReq& req) {
  RVL_LOG("Processing Markdown conversion request for {}", req.url);
  auto deadline = std::chrono::steady_clock::now() + kHtmlPageTimeLimit;

  auto page = downloadPage(req.url);
  if (!page) return std::unexpected(page.error());
  // Relative addresses resolve against where the page really is, after redirects.
  auto markdown = htmlToMarkdown(page->html, page->finalUrl);
  if (!markdown) return std::unexpected(markdown.error());
  RVL_LOG("Got {} bytes md from {}", markdown->size(), req.url);

  AstTransformer transformer{req.imgType, req.maxSize, imageOption(req), 0, {}, deadline};
  transformer.owner = StoreOwner::forClient(req.client(), processLedger().newRequest());
  auto html = renderMarkdown(*markdown, transformer);
  if (!html) return std::unexpected(html.error());
  RVL_LOG("Rendered {} bytes html for {}", html->size(), req.url);

  return SimplePage{cfg.readableAscii ? readableAscii(*html) : asciify(*html), transformer.totSize};
}

}  // namespace

void captureMarkdown(RvlReq& req) {
  auto page = simplifyPage(req);
  if (!page) {
    plainError(*req.w, 500, page.error().message);
    return;
  }
  UiParams params;
  params.bgColor = "#FFFFFF";
  params.imgSize = sizeLabel(page->totSize);
  params.text = std::move(page->html);
  printUI(req, params);
}

}  // namespace rvl::shtml
