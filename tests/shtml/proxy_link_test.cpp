#include "shtml/proxy_link.h"

#include <gtest/gtest.h>

namespace rvl::shtml {
namespace {

TEST(ProxyLink, CarriesTypeAndSizeToTheNextPage) {
  EXPECT_EQ(proxyLink("http://h/p?x=1&y=2", "gif", 800),
            "/?m=html&t=gif&s=800&url=http%3A%2F%2Fh%2Fp%3Fx%3D1%26y%3D2");
  EXPECT_EQ(proxyLink("https://h/", "zif", -5), "/?m=html&t=zif&s=-5&url=https%3A%2F%2Fh%2F");
}

TEST(ProxyLink, ZifImagesAreStoredAsGif) {
  EXPECT_EQ(imageKey("ID", "zif"), "ID.gif");
  EXPECT_EQ(imageKey("ID", "gif"), "ID.gif");
  EXPECT_EQ(imageKey("ID", "png"), "ID.png");
  EXPECT_EQ(imageKey("ID", "jpg"), "ID.jpg");
}

}  // namespace
}  // namespace rvl::shtml
