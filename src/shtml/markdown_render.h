#pragma once
// Markdown -> HTML with the GitHub-flavoured extensions (autolink, table, strikethrough,
// tasklist). The renderer runs in its safe default: raw HTML becomes "<!-- raw HTML omitted -->"
// and dangerous link schemes lose their address. Tags are written as HTML ("<br>", "<img ...>",
// "<input ... disabled>"), not XHTML. The transformer rewrites the parsed document before it is
// rendered.

#include <string>
#include <string_view>

#include "shtml/ast_transformer.h"
#include "util/error.h"

namespace rvl::shtml {

Result<std::string> renderMarkdown(std::string_view markdown, AstTransformer& transformer);

}  // namespace rvl::shtml
