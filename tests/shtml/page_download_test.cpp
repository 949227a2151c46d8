#include "shtml/page_download.h"

#include <gtest/gtest.h>

#include "fixture_server.h"

namespace rvl::shtml {
namespace {

TEST(PageDownload, FollowsRedirectsAndRefusesAnOversizedPage) {
  testing::FixtureServer server({{"/moved", {301, "", "/page.html"}},
                                 {"/page.html", {200, std::string(2000, 'x')}}});

  auto page = downloadPage("  " + server.url("/moved") + "\n");
  ASSERT_TRUE(page.has_value()) << page.error().message;
  EXPECT_EQ(page->finalUrl, server.url("/page.html"));
  EXPECT_EQ(page->html.size(), 2000u);

  auto capped = downloadPage(server.url("/page.html"), std::chrono::seconds(10), 1000);
  ASSERT_FALSE(capped.has_value());
  EXPECT_EQ(capped.error().message, "response body exceeds 1000 bytes");
}

}  // namespace
}  // namespace rvl::shtml
