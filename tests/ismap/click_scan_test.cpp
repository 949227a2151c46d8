/*
 * Checks how the query of a pressed picture is read as two integers, and which of those readings
 * count as a press without a position. The scan reports how many numbers it got, the numbers, and
 * an error text that is empty on success. The second test feeds that result on, together with the
 * browser's User-Agent, to the check for positionless presses.
 */
#include "ismap/click_scan.h"

#include "ismap/click_scan.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

struct Case {
  const char* query;
  int n;
  std::int64_t x, y;
  // Empty when both numbers were read; text after the second number is no error, as "120,45abc"
  // shows.
  const char* err;
};

TEST(ScanClick, ReadsTwoIntegersWithTheScannerErrorTexts) {
  const Case cases[] = {
      {"120,45", 2, 120, 45, ""},
      {"  120,  45", 2, 120, 45, ""},
      {"120,45,7", 2, 120, 45, ""},
      {"120,45abc", 2, 120, 45, ""},
      {"0,45", 2, 0, 45, ""},
      {"-3,45", 2, -3, 45, ""},
      {"+7,-8", 2, 7, -8, ""},
      {"", 0, 0, 0, "EOF"},
      {"   ", 0, 0, 0, "EOF"},
      {"120,", 1, 120, 0, "EOF"},
      {"120, ", 1, 120, 0, "EOF"},
      {"120", 1, 120, 0, "unexpected EOF"},
      {"120;45", 1, 120, 0, "input does not match format"},
      {"120 ,45", 1, 120, 0, "input does not match format"},
      {"x,y", 0, 0, 0, "expected integer"},
      {"-,5", 0, 0, 0, "expected integer"},
      {"120,y", 1, 120, 0, "expected integer"},
      {"9223372036854775807,-9223372036854775808", 2, INT64_MAX, INT64_MIN, ""},
      {"9223372036854775808,1", 0, 0, 0, "integer out of range"},
      {"1,-9223372036854775809", 1, 1, 0, "integer out of range"},
      {"99999999999999999999999,1", 0, 0, 0, "integer out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ClickScan s = scanClick(c.query);
    EXPECT_EQ(s.n, c.n);
    EXPECT_EQ(s.err, c.err);
    // A coordinate is compared only if the scan counts it as read; the zeros that the table holds
    // for the others are not checked.
    if (c.n >= 1) {
      EXPECT_EQ(s.x, c.x);
    }
    if (c.n == 2) {
      EXPECT_EQ(s.y, c.y);
    }
  }
}

// What text browsers send when the picture is pressed is no click; the same position from a
// browser that shows the picture, and any other position, is one.
TEST(ScanClick, PositionlessPresses) {
  // The two Links strings differ only in the last word, which alone decides whether "1,1" is a
  // press without a position. "0,0" is one under either string, and a scan that read only one
  // number, as from "0", is none.
  const char* linksText = "Links (2.28; Linux 6.1 x86_64; GNU C 12.2; text)";
  const char* linksX = "Links (2.28; Linux 6.1 x86_64; GNU C 12.2; x)";
  struct {
    const char* query;
    const char* userAgent;
    bool positionless;
  } cases[] = {
      {"0,0", "", true},          {"0,0", linksX, true},      {"+0,-0", "", true},
      {"1,1", linksText, true},   {"1,1", linksX, false},     {"1,1", "NetSurf/3.10", false},
      {"0,1", "", false},         {"2,2", linksText, false},  {"0", "", false},
      {"x,0", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPositionless(scanClick(c.query), c.userAgent), c.positionless) << c.query << " " << c.userAgent;
  }
}

}  // namespace
}  // namespace rvl
