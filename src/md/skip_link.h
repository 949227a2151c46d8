#pragma once
// Where a page's own content begins after a long navigation block. Documentation sites put their
// whole table of contents ahead of every chapter (a book's sidebar of a hundred links), which an old
// browser shows as screens of links before the chapter's first word; html mode then offers a
// "Skip to content" link at the top to an anchor here.

#include <gumbo.h>

#include <cstddef>

namespace rvl::md {

// Links ahead of the content that make a navigation block worth skipping.
inline constexpr std::size_t kSkipLinkThreshold = 15;

// The anchor name the skip link jumps to; plain letters, so it reads the same as an anchor's name
// and as a link's fragment.
inline constexpr const char* kSkipAnchor = "rvl-content";

// The element where the content begins, when at least kSkipLinkThreshold links (a elements with
// an href) come before it in document order; null otherwise. The content is the first `main`
// element (or element with role="main"); a page without one begins it at its first heading (h1 to
// h6) that has that many links between it and the heading before it (or the start), which an
// article's links spread over its sections do not make. Elements for which `dropped` is true are skipped with
// everything in them, as the conversion skips them.
const GumboNode* contentAfterNavigation(const GumboNode* document, bool (*dropped)(const GumboNode*));

}  // namespace rvl::md
