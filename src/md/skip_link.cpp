#include "md/skip_link.h"

#include <string_view>
#include <vector>

namespace rvl::md {
namespace {

bool isMain(const GumboNode* n) {
  if (n->v.element.tag == GUMBO_TAG_MAIN) return true;
  const GumboAttribute* role = gumbo_get_attribute(&n->v.element.attributes, "role");
  return role != nullptr && std::string_view(role->value) == "main";
}

bool isHeading(GumboTag tag) {
  return tag == GUMBO_TAG_H1 || tag == GUMBO_TAG_H2 || tag == GUMBO_TAG_H3 || tag == GUMBO_TAG_H4 ||
         tag == GUMBO_TAG_H5 || tag == GUMBO_TAG_H6;
}

}  // namespace

const GumboNode* contentAfterNavigation(const GumboNode* document, bool (*dropped)(const GumboNode*)) {
  std::size_t links = 0;
  // Links since the last heading: a navigation block is a run of links between two headings (or
  // before the first), while an article's links are spread over its sections.
  std::size_t linksInSection = 0;
  const GumboNode* heading = nullptr;
  // Depth first in document order, with an explicit stack: pages nest deeper than a thread's stack.
  std::vector<const GumboNode*> todo{document};
  while (!todo.empty()) {
    const GumboNode* n = todo.back();
    todo.pop_back();
    const GumboVector* kids = nullptr;
    if (n->type == GUMBO_NODE_DOCUMENT) {
      kids = &n->v.document.children;
    } else if (n->type == GUMBO_NODE_ELEMENT) {
      if (dropped(n)) continue;
      if (isMain(n)) return links >= kSkipLinkThreshold ? n : nullptr;
      GumboTag tag = n->v.element.tag;
      if (tag == GUMBO_TAG_A && gumbo_get_attribute(&n->v.element.attributes, "href") != nullptr) {
        ++links;
        ++linksInSection;
      }
      if (isHeading(tag)) {
        if (heading == nullptr && linksInSection >= kSkipLinkThreshold) heading = n;
        linksInSection = 0;
      }
      kids = &n->v.element.children;
    }
    if (kids == nullptr) continue;
    for (unsigned i = kids->length; i > 0; --i) todo.push_back(static_cast<const GumboNode*>(kids->data[i - 1]));
  }
  return heading;
}

}  // namespace rvl::md
