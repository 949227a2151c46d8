#pragma once
// Short identifiers for captures and page images: a random version-4 UUID, read as one 128-bit
// big-endian number and written in base 57, most significant digit first, left-padded with the zero
// digit '2' to exactly 22 characters. These identifiers are all that guards a stored picture or map,
// so the UUID comes from the operating system's secure random source.

#include <array>
#include <cstdint>
#include <string>

namespace rvl {

inline constexpr char kShortIdAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// A fresh identifier. Aborts the process if the system's random source fails, since guessable
// identifiers would expose other users' pictures.
std::string newShortId();

// The 22-character form of the given UUID bytes (exposed for tests).
std::string shortIdFromUuid(const std::array<std::uint8_t, 16>& uuid);

}  // namespace rvl
