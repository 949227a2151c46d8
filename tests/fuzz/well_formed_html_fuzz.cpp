// The fast reader of serialised pages against the full HTML5 parser on any input: whatever the
// reader accepts must come out as the full parser's tree, node for node.
#include <gumbo.h>

#include <cstdlib>
#include <string_view>

#include "md/html_to_markdown.h"
#include "md/well_formed_html.h"
#include "support/parse_tree_difference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  rvl::md::HtmlParseArena arena(rvl::md::kParseBudgetBase + rvl::md::kParseBudgetPerByte * size);
  GumboOutput* fast = rvl::md::parseWellFormedHtml(html, arena);
  if (!fast) return 0;
  GumboOutput* full = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
  bool same = rvl::test::parseTreeDifference(fast->document, full->document).empty();
  gumbo_destroy_output(&kGumboDefaultOptions, full);
  if (!same) std::abort();
  return 0;
}
