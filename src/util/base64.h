#pragma once
// Standard Base64 (RFC 4648 alphabet, '=' padding). Decoding skips CR and LF, as line-wrapped data
// carries them, and rejects everything else that is not part of the alphabet.

#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl::base64 {

// Fails with "illegal base64 data at input byte N" (N counts from 0) on a bad character, bad
// padding or a truncated final group.
Result<std::string> decode(std::string_view text);
std::string encode(std::string_view bytes);

}  // namespace rvl::base64
