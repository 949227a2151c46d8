#include "shtml/markdown_render.h"

#include "shtml/markdown_render_arena.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <mutex>

namespace rvl::shtml {
namespace {

constexpr const char* kExtensions[] = {"autolink", "table", "strikethrough", "tasklist"};

// The renderer writes tags the XHTML way (" />", checked=""); the browsers this page is for read
// HTML. Text and attribute values are escaped by then (no '"' or '>' of their own), so these
// sequences only ever stand inside tags.
std::string asHtml(std::string_view xhtml) {
  std::string out;
  out.reserve(xhtml.size());
  size_t i = 0;
  while (i < xhtml.size()) {
    size_t sp = xhtml.find(' ', i);
    if (sp == std::string_view::npos) sp = xhtml.size();
    out.append(xhtml, i, sp - i);
    i = sp;
    if (i == xhtml.size()) break;
    std::string_view rest = xhtml.substr(i);
    if (rest.starts_with(" />")) {
      out += '>';
      i += 3;
    } else if (rest.starts_with(" checked=\"\"")) {
      out += " checked";
      i += 11;
    } else if (rest.starts_with(" disabled=\"\"")) {
      out += " disabled";
      i += 12;
    } else {
      out += ' ';
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<std::string> renderMarkdown(std::string_view markdown, AstTransformer& transformer) {
  // The extension registry is process-wide and not safe to fill from two threads at once.
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  // The parser, the document and the rendered text all live in the arena and go with it: walking
  // a large document only to free its nodes one by one would cost as much as rendering it.
  MarkdownRenderArena arena;
  cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, MarkdownRenderArena::allocator());
  if (!parser) return fail("unable to create the Markdown parser");
  for (const char* name : kExtensions) {
    cmark_syntax_extension* ext = cmark_find_syntax_extension(name);
    if (!ext || !cmark_parser_attach_syntax_extension(parser, ext)) {
      return fail(std::string("Markdown extension not available: ") + name);
    }
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);
  if (!doc) return fail("unable to parse the Markdown");

  transformer.transform(doc);

  char* html = cmark_render_html_with_mem(doc, CMARK_OPT_DEFAULT,
                                          cmark_parser_get_syntax_extensions(parser),
                                          MarkdownRenderArena::allocator());
  if (!html) return fail("unable to render the Markdown as HTML");
  return asHtml(html);
}

}  // namespace rvl::shtml
