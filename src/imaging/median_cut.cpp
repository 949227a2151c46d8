/*
 * Reduces a weighted colour list to a palette by reordering one list in place. A box is just an
 * index range into that list: the boxes stay disjoint and together cover it, and a split sorts
 * only inside its own range. The main loop keeps splitting the box of highest priority, then takes
 * one entry from each range.
 */
#include "imaging/median_cut.h"

#include <algorithm>
#include <array>

namespace rvl::imaging {
namespace {

uint32_t channel(const Rgba16& c, int which) {
  switch (which) {
    case 0: return c.r;
    case 1: return c.g;
    case 2: return c.b;
    default: return c.a;
  }
}

struct Box {
  size_t begin = 0, end = 0;  // a range of the colour list
  uint64_t pixels = 0;
  int widest = 0;             // channel with the largest spread
  uint32_t spread = 0;

  // Splitting pays most where many pixels sit in a wide box.
  double priority() const { return end - begin < 2 ? -1.0 : static_cast<double>(pixels) * spread; }
};

Box makeBox(const std::vector<ColourCount>& colours, size_t begin, size_t end) {
  Box box{begin, end};
  std::array<uint32_t, 4> lo{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX}, hi{};
  for (size_t i = begin; i < end; ++i) {
    box.pixels += colours[i].count;
    for (int ch = 0; ch < 4; ++ch) {
      lo[ch] = std::min(lo[ch], channel(colours[i].colour, ch));
      hi[ch] = std::max(hi[ch], channel(colours[i].colour, ch));
    }
  }
  for (int ch = 0; ch < 4; ++ch) {
    // The strict comparison gives a tie to the earlier channel, in the order r, g, b, a.
    if (hi[ch] - lo[ch] > box.spread) {
      box.spread = hi[ch] - lo[ch];
      box.widest = ch;
    }
  }
  return box;
}

// Sorts the box along its widest channel and cuts where half of its pixels lie below.
std::pair<Box, Box> split(std::vector<ColourCount>& colours, const Box& box) {
  auto first = colours.begin() + static_cast<ptrdiff_t>(box.begin);
  auto last = colours.begin() + static_cast<ptrdiff_t>(box.end);
  std::stable_sort(first, last, [&](const ColourCount& a, const ColourCount& b) {
    return channel(a.colour, box.widest) < channel(b.colour, box.widest);
  });
  uint64_t below = 0;
  size_t cut = box.begin + 1;
  for (size_t i = box.begin; i < box.end; ++i) {
    below += colours[i].count;
    if (below * 2 >= box.pixels) {
      cut = i + 1;
      break;
    }
  }
  // Keeps both halves non-empty. With counts 1, 1, 8 the running sum reaches half of 10 only at
  // the last colour, so the cut would fall on the box's end; it is pulled back to leave two
  // colours and one.
  cut = std::clamp(cut, box.begin + 1, box.end - 1);
  return {makeBox(colours, box.begin, cut), makeBox(colours, cut, box.end)};
}

}  // namespace

std::vector<ColourCount> medianCut(std::vector<ColourCount> colours, size_t maxColours) {
  std::vector<Box> boxes{makeBox(colours, 0, colours.size())};
  while (boxes.size() < maxColours) {
    auto best = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      return a.priority() < b.priority();
    });
    // Several colours with spread 0 give priority 0, not -1, so such a box can still be split.
    if (best->priority() < 0) break;  // every box holds a single colour
    auto [low, high] = split(colours, *best);
    *best = low;
    // Appending may reallocate and invalidate `best`, so the low half is stored first.
    boxes.push_back(high);
  }

  std::vector<ColourCount> palette;
  palette.reserve(boxes.size());
  for (const Box& box : boxes) {
    const auto top = std::max_element(
        colours.begin() + static_cast<ptrdiff_t>(box.begin), colours.begin() + static_cast<ptrdiff_t>(box.end),
        [](const ColourCount& a, const ColourCount& b) { return a.count < b.count; });
    palette.push_back(*top);
  }
  return palette;
}

}  // namespace rvl::imaging
