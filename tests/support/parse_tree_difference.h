#pragma once
// Compares two HTML parse trees node for node: node types, texts, tags, namespaces, attributes
// (names in any case, as foreign elements may spell them, and their namespaces) and the parent links of every child.

#include <gumbo.h>

#include <string>

namespace rvl::test {

// Where the trees first differ, as a path of child positions and what differs; empty when equal.
std::string parseTreeDifference(const GumboNode* a, const GumboNode* b);

}  // namespace rvl::test
