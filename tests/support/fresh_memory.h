#pragma once
// Decides what fresh memory from new[] holds, in the test program that links fresh_memory.cpp
// (it replaces the global new[] and delete[]). Pixel buffers come from new[] without being
// cleared, so a decoder that leaves part of its picture unwritten shows it: decode the same
// input under two fills and compare.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace rvl::testing {

// Every later new[] fills its bytes with `byte`; -1 leaves them as the allocator gives them.
void setFreshMemoryFill(int byte);

// Runs `decode()` (returning a Result of a picture with width, height, pixels and byteSize())
// once with fresh memory all zeros and once all ones. Empty when the runs agree (both fail, or
// the same pixels); else what differs.
template <class Decode>
std::string differsUnderTwoFills(Decode&& decode) {
  setFreshMemoryFill(0x00);
  auto zeros = decode();
  setFreshMemoryFill(0xFF);
  auto ones = decode();
  setFreshMemoryFill(-1);
  if (zeros.has_value() != ones.has_value()) return "one run failed, the other did not";
  if (!zeros) return {};
  if (zeros->width != ones->width || zeros->height != ones->height) return "the sizes differ";
  // One memcmp first: a loop over every byte is what a fuzz target's coverage instrumentation
  // makes slowest, and most runs agree.
  const auto* a = zeros->pixels.get();
  const auto* b = ones->pixels.get();
  if (std::memcmp(a, b, zeros->byteSize()) == 0) return {};
  const size_t i = static_cast<size_t>(std::mismatch(a, a + zeros->byteSize(), b).first - a);
  return "pixel byte " + std::to_string(i) + " of " + std::to_string(zeros->byteSize()) +
         " depends on what the memory held";
}

}  // namespace rvl::testing
