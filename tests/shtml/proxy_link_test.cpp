/*
 * Checks how a page's settings are carried in the links written into it, and under which file name
 * an image is stored.
 */
#include "shtml/proxy_link.h"

#include <gtest/gtest.h>

namespace rvl::shtml {
namespace {

TEST(ProxyLink, CarriesModeTypeSizeAndCharsetToTheNextPage) {
  // The target's own & becomes %26, so its query cannot be mistaken for the link's parameters.
  EXPECT_EQ(proxyLink("http://h/p?x=1&y=2", "html", "gif", 800),
            "/?m=html&t=gif&s=800&url=http%3A%2F%2Fh%2Fp%3Fx%3D1%26y%3D2");
  EXPECT_EQ(proxyLink("https://h/", "html", "zif", -5), "/?m=html&t=zif&s=-5&url=https%3A%2F%2Fh%2F");
  EXPECT_EQ(proxyLink("https://h/", "read", "png", 200), "/?m=read&t=png&s=200&url=https%3A%2F%2Fh%2F");
  // The cs parameter appears only when a charset is given.
  EXPECT_EQ(proxyLink("https://h/", "read", "gif", 200, "KOI8-R"),
            "/?m=read&t=gif&s=200&cs=KOI8-R&url=https%3A%2F%2Fh%2F");
}

TEST(ProxyLink, ZifImagesAreStoredAsGif) {
  EXPECT_EQ(imageKey("ID", "zif"), "ID.gif");
  EXPECT_EQ(imageKey("ID", "gif"), "ID.gif");
  EXPECT_EQ(imageKey("ID", "png"), "ID.png");
  EXPECT_EQ(imageKey("ID", "jpg"), "ID.jpg");
}

}  // namespace
}  // namespace rvl::shtml
