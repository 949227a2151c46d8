#include "imaging/colour_table.h"

#include <bit>
#include <cstring>

namespace rvl::imaging {
namespace {

uint32_t keyOf(const uint8_t* p) {
  uint32_t key;
  std::memcpy(&key, p, 4);
  return p[3] == 0 ? 0 : key;
}

// Open addressing on 32-bit colour keys; screenshots hold a few thousand colours, photographs
// up to one per pixel, so the table grows by doubling.
class KeyIndex {
 public:
  KeyIndex() { resize(1024); }

  // The colour number for `key`, or `fresh` (which the caller then appends) when it is new.
  uint32_t findOrInsert(uint32_t key, uint32_t fresh) {
    if ((size_ + 1) * 2 > slots_.size()) resize(slots_.size() * 2);
    size_t i = hash(key);
    while (true) {
      Slot& s = slots_[i];
      if (s.value == kEmpty) {
        s = {key, fresh};
        ++size_;
        return fresh;
      }
      if (s.key == key) return s.value;
      i = (i + 1) & mask_;
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    uint32_t key = 0;
    uint32_t value = kEmpty;
  };

  size_t hash(uint32_t key) const { return (key * 0x9E3779B1u) >> (32 - bits_) & mask_; }

  void resize(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    bits_ = std::countr_zero(capacity);
    size_ = 0;
    for (const Slot& s : old)
      if (s.value != kEmpty) findOrInsert(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int bits_ = 0;
  size_t size_ = 0;
};

}  // namespace

ColourTable countColours(const Image& image) {
  ColourTable table;
  const size_t n = static_cast<size_t>(image.width) * image.height;
  table.pixelColour.resize(n);
  KeyIndex index;
  const uint8_t* p = image.pixels.get();
  uint32_t lastKey = 0, lastColour = UINT32_MAX;
  for (size_t i = 0; i < n; ++i, p += 4) {
    const uint32_t key = keyOf(p);
    // Pages are mostly long runs of one colour: the previous pixel answers most look-ups.
    if (key != lastKey || lastColour == UINT32_MAX) {
      const auto fresh = static_cast<uint32_t>(table.colours.size());
      lastColour = index.findOrInsert(key, fresh);
      lastKey = key;
      if (lastColour == fresh) table.colours.push_back({toRgba16(p), key, 0});
    }
    table.colours[lastColour].count++;
    table.pixelColour[i] = lastColour;
  }
  return table;
}

}  // namespace rvl::imaging
