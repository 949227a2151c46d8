#pragma once
// Makes web pages of our own for the converter's benchmark: the mix of a real article or forum
// page (navigation, nested divs and spans, paragraphs with links and emphasis, lists, tables,
// code, quotes, images, scripts and styles), repeated with varied words up to a size.

#include <cstddef>
#include <string>

namespace rvl::bench {

// A deterministic page of at least `bytes` bytes; the same size always gives the same page.
std::string makePage(size_t bytes);

}  // namespace rvl::bench
