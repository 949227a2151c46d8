#pragma once
// Content-type sniffing by the WHATWG "MIME Sniffing" rules for a resource of unknown type (the
// scriptable ones included): HTML, XML, PDF, PostScript, text with a byte-order mark, images,
// audio and video, archives, else text or binary. Only the first 512 bytes are looked at.

#include <cstdint>
#include <span>
#include <string>

namespace rvl {

inline constexpr size_t kSniffLength = 512;

// Text types carry their charset ("text/html; charset=utf-8"); empty input is
// "text/plain; charset=utf-8", unrecognised binary data "application/octet-stream".
std::string sniffContentType(std::span<const uint8_t> data);

}  // namespace rvl
