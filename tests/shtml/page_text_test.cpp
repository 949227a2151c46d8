/*
 * Checks two text helpers: one makes a string pure ASCII, the other turns a byte count into whole
 * kilobytes.
 */
#include "shtml/page_text.h"
#include "util/size_label.h"

#include <gtest/gtest.h>

namespace rvl::shtml {
namespace {

TEST(PageText, AsciifyGivesOneFullStopPerNonAsciiByte) {
  EXPECT_EQ(asciify("na\xc3\xafve"), "na..ve");          // i-diaeresis: two bytes
  EXPECT_EQ(asciify("5 \xe2\x82\xac"), "5 ...");         // euro sign: three bytes
  EXPECT_EQ(asciify("<p>plain &amp; 127\x7f</p>"), "<p>plain &amp; 127\x7f</p>");
}

// 2560 bytes are 2.5 KB and give 2, while 3584 are 3.5 and give 4. The last case expects the
// rounding of single precision, which cannot hold 2^24 + 1.
TEST(PageText, SizeTextRoundsKilobytesTiesToEven) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  } cases[] = {{0, "0 KB"},       {512, "0 KB"},         {513, "1 KB"},
               {1536, "2 KB"},    {2560, "2 KB"},        {3584, "4 KB"},
               {1048576, "1024 KB"}, {16777217 * 1024LL, "16777216 KB"}};
  for (const auto& c : cases) EXPECT_EQ(sizeLabel(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace rvl::shtml
