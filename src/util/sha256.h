#pragma once
// SHA-256 of a text, written as 64 lower-case hexadecimal digits: a name for something that must
// not be named by its own text (a file named after a user), or a key that must not hold a secret.

#include <string>
#include <string_view>

namespace rvl {

std::string sha256Hex(std::string_view bytes);

}  // namespace rvl
