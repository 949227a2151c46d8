#include "browser/viewport.h"
#include "ismap/labels.h"
#include "util/size_label.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

TEST(SizeLabel, RoundsHalfKilobytesToEven) {
  EXPECT_EQ(sizeLabel(0), "0 KB");
  EXPECT_EQ(sizeLabel(1535), "1 KB");
  EXPECT_EQ(sizeLabel(1536), "2 KB");
  EXPECT_EQ(sizeLabel(2560), "2 KB");
  EXPECT_EQ(sizeLabel(3584), "4 KB");
  EXPECT_EQ(sizeLabel(1024 * 1024), "1024 KB");
  // Past 2^24 bytes the count itself is rounded to 32 bits first: 16777729 becomes 16777728,
  // exactly 16384.5 KB, which rounds to even (in 64 bits it would be 16384.5009, so 16385).
  EXPECT_EQ(sizeLabel(16777729), "16384 KB");
}

TEST(PageHeightLabel, IsPixels) {
  EXPECT_EQ(pageHeightLabel(2000), "2000 PX");
  EXPECT_EQ(pageHeightLabel(0), "0 PX");
}

TEST(Viewport, DividesByZoomAndTruncates) {
  EXPECT_EQ(viewportWidth(1152, 1.0), 1152);
  EXPECT_EQ(viewportWidth(1152, 1.3), 886);
  EXPECT_EQ(viewportHeight(600, 1.3, 2000), 461);
  EXPECT_EQ(viewportHeight(600, 1.0, 0), 600);
  EXPECT_EQ(viewportWidth(INT64_MAX, 0.1), INT64_MAX);  // clamped, not undefined
}

TEST(Viewport, WholePageUsesMeasuredHeightPlusThirty) {
  EXPECT_EQ(viewportHeight(0, 1.0, 2000), 2030);
  EXPECT_EQ(viewportHeight(0, 1.3, 2000), 2030);  // CSS pixels: zoom does not enter
  EXPECT_EQ(viewportHeight(0, 1.0, 0), 0);
  EXPECT_EQ(viewportHeight(0, 1.0, -5), 0);
}

}  // namespace
}  // namespace rvl
