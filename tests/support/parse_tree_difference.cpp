/*
 * Walks two Gumbo trees in step, depth first, and stops at the first difference. A node's type and
 * content are checked before its children, so a mismatch high in the tree is reported before one
 * below it. The path grows by one child position per level, as in "/0/2", and an empty string
 * means equal at every level of the recursion.
 */
#include "support/parse_tree_difference.h"

#include <algorithm>
#include <string_view>

#include "util/ascii_case.h"

namespace rvl::test {
namespace {

// Takes the name from the tag as the source wrote it, because Gumbo gives all unknown elements the
// same tag value. The search starts at 1 to step over the '<': in "<Foo-Bar x>" it stops at 8, and
// substr(1, 7) gives "foo-bar".
std::string nameOf(const GumboNode* n) {
  std::string_view s(n->v.element.original_tag.data, n->v.element.original_tag.length);
  size_t end = s.find_first_of(" \t\n\f/>", 1);
  return asciiLower(s.substr(1, end == std::string_view::npos ? s.size() : end - 1));
}

const GumboVector& childrenOf(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

std::string difference(const GumboNode* a, const GumboNode* b, const std::string& path) {
  if (a->type != b->type) return path + ": node type " + std::to_string(a->type) + " vs " + std::to_string(b->type);
  if (a->type == GUMBO_NODE_TEXT || a->type == GUMBO_NODE_WHITESPACE || a->type == GUMBO_NODE_COMMENT) {
    if (std::string_view(a->v.text.text) != b->v.text.text)
      return path + ": text \"" + a->v.text.text + "\" vs \"" + b->v.text.text + "\"";
    return "";
  }
  if (a->type == GUMBO_NODE_ELEMENT) {
    const GumboElement& x = a->v.element;
    const GumboElement& y = b->v.element;
    if (x.tag != y.tag || x.tag_namespace != y.tag_namespace)
      return path + ": element " + gumbo_normalized_tagname(x.tag) + " vs " + gumbo_normalized_tagname(y.tag);
    if (x.tag == GUMBO_TAG_UNKNOWN && nameOf(a) != nameOf(b)) return path + ": element " + nameOf(a) + " vs " + nameOf(b);
    if (x.attributes.length != y.attributes.length) return path + ": attribute count";
    // Attributes are paired by position, so the same ones in another order count as a difference.
    for (unsigned i = 0; i < x.attributes.length; ++i) {
      auto* p = static_cast<const GumboAttribute*>(x.attributes.data[i]);
      auto* q = static_cast<const GumboAttribute*>(y.attributes.data[i]);
      if (asciiLower(p->name) != asciiLower(q->name) || p->attr_namespace != q->attr_namespace ||
          std::string_view(p->value) != q->value)
        return path + ": attribute " + p->name + "=\"" + p->value + "\" vs " + q->name + "=\"" + q->value + "\"";
    }
  }
  const GumboVector& ka = childrenOf(a);
  const GumboVector& kb = childrenOf(b);
  // The shared children come first, so a differing child is named before a differing count.
  for (unsigned i = 0; i < std::min(ka.length, kb.length); ++i) {
    auto* ca = static_cast<const GumboNode*>(ka.data[i]);
    auto* cb = static_cast<const GumboNode*>(kb.data[i]);
    if (ca->parent != a || cb->parent != b || ca->index_within_parent != i) return path + ": parent links";
    std::string d = difference(ca, cb, path + "/" + std::to_string(i));
    if (!d.empty()) return d;
  }
  if (ka.length != kb.length)
    return path + ": " + std::to_string(ka.length) + " children vs " + std::to_string(kb.length);
  return "";
}

}  // namespace

std::string parseTreeDifference(const GumboNode* a, const GumboNode* b) { return difference(a, b, ""); }

}  // namespace rvl::test
