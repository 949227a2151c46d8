#pragma once
// Whether bytes are an SVG drawing worth handing to the rasteriser.

#include "imaging/image.h"

namespace rvl::imaging {

// True when the bytes are an SVG document: an <svg> root element after an optional byte-order
// mark, XML declaration, comments, processing instructions and a doctype. Only the first few
// kilobytes are looked at. A doctype is skipped as a whole, its internal subset included (quoted
// texts and comments there may hold ">" and "]"); one that declares an entity is refused
// outright, since entities that expand into each other blow a few kilobytes up into gigabytes
// and no drawing on the web needs them.
bool looksLikeSvg(Bytes bytes);

}  // namespace rvl::imaging
