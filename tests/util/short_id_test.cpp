/*
 * Checks that ids are 22 characters long, that fixed UUIDs give known ids, and that fresh ids do
 * not repeat.
 */
#include "util/short_id.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(ShortId, EncodesTheUuidAsBase57PaddedTo22) {
  std::array<std::uint8_t, 16> zero{};
  EXPECT_EQ(rvl::shortIdFromUuid(zero), std::string(22, '2'));
  std::array<std::uint8_t, 16> one{};
  // The last byte is the least significant; digit 0 is '2' and digit 1 is '3', so 57 becomes "32".
  one[15] = 57;  // 57 = "32" in base 57
  EXPECT_EQ(rvl::shortIdFromUuid(one), std::string(20, '2') + "32");
  std::array<std::uint8_t, 16> max;
  max.fill(0xFF);
  EXPECT_EQ(rvl::shortIdFromUuid(max).size(), 22u);
}

TEST(ShortId, FreshIdsAreDistinctAndUseTheAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = rvl::newShortId();
    ASSERT_EQ(id.size(), 22u);
    EXPECT_EQ(id.find_first_not_of(rvl::kShortIdAlphabet), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
