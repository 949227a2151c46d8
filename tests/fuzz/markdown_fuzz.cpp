// Markdown -> HTML with every link and image rewritten to come back through the proxy. Images
// are "stored" by a stand-in that fails for some, so both paths of the rewriting run.
#include "shtml/markdown_render.h"

#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  rvl::shtml::AstTransformer transformer;
  transformer.imgType = "gif";
  transformer.maxSize = 200;
  transformer.imgOpt = 16;
  transformer.pageUrl = "http://example.com/";  // links into it keep only their fragment
  transformer.fetch = [](std::string_view id, std::string_view src, std::string_view, std::int64_t,
                         std::int64_t) -> rvl::Result<std::int64_t> {
    if (id.empty()) std::abort();
    if (src.size() % 3 == 0) return rvl::fail("no such image");
    return static_cast<std::int64_t>(src.size());
  };
  auto html = rvl::shtml::renderMarkdown(in.rest(), transformer);
  if (html && transformer.totSize < 0) std::abort();
  return 0;
}
