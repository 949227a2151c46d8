// HTML -> Markdown, the first half of html mode, on any page (after the first newline) and any
// page address (before it), keeping forms and anchors as tokens.
#include "md/html_to_markdown.h"

#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const std::string_view pageUrl = in.until('\n');
  const std::string_view html = in.rest();
  // Anchors always, and forms as the proxy's page route or the site itself takes them.
  rvl::md::FormPieces forms{"RvlFormFzx", pageUrl.size() % 2 == 1, {}};
  rvl::md::AnchorNames anchors{"RvlAnchorFzx", {}};
  auto markdown = rvl::md::htmlToMarkdown(html, pageUrl, &forms, &anchors);
  if (!markdown && markdown.error().message != rvl::text::kPageTooComplex &&
      markdown.error().message != rvl::text::kUnreadableHtml)
    std::abort();
  return 0;
}
