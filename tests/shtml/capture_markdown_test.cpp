#include "shtml/capture_markdown.h"
#include "util/size_label.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "http/query.h"
#include "shtml/image_store.h"
#include "shtml/page_text.h"
#include "support/fixture_site.h"
#include "support/foreign_images.h"
#include "support/recording_writer.h"
#include "ui/ui.h"

namespace rvl::shtml {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CaptureMarkdown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(loadUiTemplate("[{{ ImgSize }}]{{ TeXT }}"));
  }

  CaptureMarkdown()
      : server({{"/docs/img/a.png", {200, testing::solidPng(900, 300, {1, 2, 3})}}}) {}

  // The answer for a page as the browser would have read it from the tab.
  testing::RecordingWriter run(Result<Page> page, bool readableAscii = true) {
    testing::RecordingWriter w;
    http::Request r;
    r.remoteAddr = "127.0.0.1:1";
    RvlReq req;
    req.url = server.url("/start");
    req.imgType = "png";
    req.maxSize = 300;
    req.rvlMode = "html";
    req.r = &r;
    answerWithPage(w, req, page, {}, readableAscii);
    return w;
  }

  testing::FixtureSite server;
};

// A page whose address the browser landed on after a redirect from /start.
Page docsPage(const testing::FixtureSite& server) {
  return Page{200, server.url("/docs/page.html"),
              "<html><head><title>t</title></head><body>"
              "<h1>Title</h1><p>na\xc3\xafve costs 5 \xe2\x82\xac. See <a href=\"next.html\">next</a> "
              "or www.bare.example today.</p>"
              "<p><img src=\"img/a.png\" alt=\"A\"> and <img src=\"missing.png\" alt=\"M\"></p>"
              "</body></html>"};
}

TEST_F(CaptureMarkdown, AnswersWithTheAsciiPageAndTheImageTotal) {
  testing::RecordingWriter w = run(docsPage(server));
  EXPECT_EQ(w.status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(w.body, m, std::regex(R"re(<img src="/imgz/([^"]+\.png)" alt="A">)re")))
      << w.body;
  auto stored = htmlImages.get(m[1].str());
  ASSERT_TRUE(stored);
  EXPECT_EQ(testing::readPicture(**stored).value().width, 300);
  EXPECT_TRUE(w.body.starts_with("[" + sizeLabel(static_cast<std::int64_t>((*stored)->size())) + "]"))
      << w.body.substr(0, 20);
  htmlImages.del(m[1].str());

  EXPECT_THAT(w.body, HasSubstr("<h1>Title</h1>"));
  EXPECT_THAT(w.body, HasSubstr("na&#239;ve costs 5 EUR"));
  // The relative link resolves against where the page landed after the redirect.
  EXPECT_THAT(w.body, HasSubstr(R"(<a href="/?m=html&amp;t=png&amp;s=300&amp;url=)" +
                                queryEscape(server.url("/docs/next.html")) + "\">next</a>"));
  EXPECT_THAT(w.body, HasSubstr("url=http%3A%2F%2Fwww.bare.example\">www.bare.example</a>"));
  EXPECT_THAT(w.body, Not(HasSubstr("missing")));
  EXPECT_THAT(w.body, Not(HasSubstr("alt=\"M\"")));
  for (unsigned char c : w.body) ASSERT_LT(c, 128);
}

TEST_F(CaptureMarkdown, WritesThePageReadablyUnlessAskedForDots) {
  const Page latin{200, server.url("/latin1.html"), "<p>Caf\xc3\xa9 \xe2\x80\x93 don\xe2\x80\x99t \xc2\xab\xc2\xbb</p>"};
  EXPECT_THAT(run(latin).body, HasSubstr("<p>Caf&#233; - don't &#171;&#187;</p>"));
  testing::RecordingWriter w = run(latin, /*readableAscii=*/false);
  EXPECT_THAT(w.body, HasSubstr("<p>Caf.. ... don...t ....</p>"));
}

// A site's own error page is what a browser would show: it is converted, under a line that names
// its status.
TEST_F(CaptureMarkdown, SiteErrorPageIsShownUnderItsStatus) {
  testing::RecordingWriter w = run(Page{404, server.url("/gone"), "<p>gone</p>"});
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("<P>The site answered with status 404.</P>\n<p>gone</p>"));
}

// A page that cannot be had answers 500 with the reason above the UI page.
TEST_F(CaptureMarkdown, UnreachablePageAnswers500WithTheReasonAndTheForm) {
  testing::RecordingWriter w;
  http::Request r;
  RvlReq req;
  req.url = "http://127.0.0.1:1/";
  req.imgType = "zif";
  req.r = &r;
  answerWithPage(w, req, fail("the browser could not load the page"), {"A notice."});
  EXPECT_EQ(w.status, 500);
  // The page template of this test shows the image size and the text: "[]".
  EXPECT_THAT(w.body, ::testing::EndsWith("A notice.<BR>\nthe browser could not load the page<BR>\n[]"));
  EXPECT_EQ(w.headers["Content-Type"], "text/html");
}

}  // namespace
}  // namespace rvl::shtml
