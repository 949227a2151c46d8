/*
 * Runs downloadPage against a local server with fixed answers and checks both sides of its result:
 * a page with final URL, status and HTML, or an error with a message. The first test covers
 * redirects, HTTP errors and the size cap, the second how a page's bytes become UTF-8.
 */
#include "shtml/page_download.h"

#include <gtest/gtest.h>

#include "support/fixture_server.h"

namespace rvl::shtml {
namespace {

TEST(PageDownload, FollowsRedirectsAndRefusesAnOversizedPage) {
  testing::FixtureServer server({{"/moved", {301, "", "/page.html"}},
                                 {"/page.html", {200, std::string(2000, 'x')}},
                                 {"/gone.html", {404, "<p>gone</p>"}}});

  // The blanks and the newline around the URL must not stop the download.
  auto page = downloadPage("  " + server.url("/moved") + "\n");
  ASSERT_TRUE(page.has_value()) << page.error().message;
  // The Location was only a path, so it has to be resolved against the server's address.
  EXPECT_EQ(page->finalUrl, server.url("/page.html"));
  EXPECT_EQ(page->html.size(), 2000u);

  EXPECT_EQ(page->status, 200);
  // An HTTP error status still yields a page, with its status and body.
  auto gone = downloadPage(server.url("/gone.html"));
  ASSERT_TRUE(gone.has_value()) << gone.error().message;
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->html, "<p>gone</p>");

  auto capped = downloadPage(server.url("/page.html"), std::chrono::seconds(10), 1000);
  ASSERT_FALSE(capped.has_value());
  EXPECT_EQ(capped.error().message, "response body exceeds 1000 bytes");
}

TEST(PageDownload, ReadsThePageInItsCharsetAsUtf8) {
  using std::chrono::milliseconds;
  // The charset comes from the header, from a meta tag, or from nowhere.
  testing::FixtureServer server(
      {{"/header.html", {200, "<p>caf\xe9 \x93quoted\x94</p>", "", milliseconds(0), "text/html; charset=ISO-8859-1"}},
       {"/meta.html",
        {200, "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"></head><p>\xd0\xd2\xc9</p>"}},
       {"/utf8.html", {200, "<p>caf\xc3\xa9</p>", "", milliseconds(0), "text/html"}}});
  const std::pair<const char*, const char*> cases[] = {
      // Latin-1 is read as Windows-1252, as browsers do: 0x93 and 0x94 are curly quotes.
      {"/header.html", "<p>caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d</p>"},
      {"/meta.html", "<p>\xd0\xbf\xd1\x80\xd0\xb8</p>"},
      {"/utf8.html", "<p>caf\xc3\xa9</p>"},
  };
  for (const auto& [path, want] : cases) {
    auto page = downloadPage(server.url(path));
    ASSERT_TRUE(page.has_value()) << page.error().message;
    // Only the end is compared, because the meta page has a head before its paragraph.
    EXPECT_TRUE(page->html.ends_with(want)) << path << ": " << page->html;
  }
}

}  // namespace
}  // namespace rvl::shtml
