/*
 * Checks parseDuration and formatDuration against fixed values; a text that does not parse gives a
 * result that tests false.
 */
#include "util/duration.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

using namespace std::chrono_literals;

TEST(Durations, ParseAndFormat) {
  EXPECT_EQ(*parseDuration("0"), 0ns);
  EXPECT_EQ(*parseDuration("1.5h"), 90min);
  EXPECT_EQ(*parseDuration("-2s"), -2s);
  EXPECT_EQ(*parseDuration("10us"), 10us);
  EXPECT_EQ(*parseDuration(".5s"), 500ms);
  // A number needs a unit, so "1" fails although a bare "0" parses.
  for (auto bad : {"", "s", "1", "1.2.3s", "1d", "--1s"}) EXPECT_FALSE(parseDuration(bad)) << bad;
  EXPECT_EQ(formatDuration(2s), "2s");
  EXPECT_EQ(formatDuration(90s), "1m30s");
  EXPECT_EQ(formatDuration(1500ms), "1.5s");
  EXPECT_EQ(formatDuration(500ms), "500ms");
  // Smaller units are written even when zero.
  EXPECT_EQ(formatDuration(2h), "2h0m0s");
  EXPECT_EQ(formatDuration(0s), "0s");
}

}  // namespace
}  // namespace rvl
