#pragma once
// html mode's answer: the page is downloaded afresh (not taken from the browser), converted to
// Markdown, rendered back to HTML with links and images rewritten through the proxy, made pure
// ASCII and shown under the form with the total image size.

#include <cstdint>
#include <string>

#include "rvl/request.h"
#include "shtml/ast_transformer.h"
#include "util/error.h"

namespace rvl::shtml {

struct SimplePage {
  std::string html;         // ASCII only
  std::int64_t totSize = 0; // bytes of every image stored for the page
};

// The image option of a request: its colour count for "gif", its quality for "jpg", else 0.
std::int64_t imageOption(const RvlReq& req);

// Everything up to the answer: download, convert, render with rewriting, asciify. Fails with the
// download's or the conversion's text. `fetch` replaces fetchImage when set.
Result<SimplePage> simplifyPage(const RvlReq& req, const ImageFetcher& fetch = {});

// Writes the whole answer to req.w: the UI page with the simplified page, or status 500 with the
// error's text.
void captureMarkdown(RvlReq& req);

}  // namespace rvl::shtml
