// The reader view (m=read) through the real binary, a real Chromium and a fixture site: pages of
// the usual shapes answer with their article only (title, byline, text, links through the proxy
// in the reader view, images from /imgz/), with a link to the whole page at the top; a page that
// is only links answers whole under a line that says so; html mode offers the reader view; and a
// page that breaks the built-in objects of its own scripts still reads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "http/query.h"
#include "support/foreign_images.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using rvl::queryEscape;

// Text long enough for a paragraph of an article (the reader's quick test wants paragraphs of
// some length, as real articles have).
std::string paragraph(const std::string& marker) {
  return "<p>" + marker +
         " The committee met on Tuesday to weigh the proposal in full, hearing from residents, engineers and"
         " the council's own planners, who between them raised questions of cost, of timing and of who would"
         " bear the disruption while the works went on; the chair promised an answer within the month.</p>";
}

// A news article between a site's navigation, a sidebar of other stories and reader comments. Its
// own scripts replace built-in objects the reader relies on: the reader runs apart from them.
std::string newsPage() {
  return "<!DOCTYPE html><html><head><title>Bridge repairs approved | The Daily Fixture</title>"
         "<meta name=\"author\" content=\"Jane Reporter\">"
         "<script>Array.prototype.join = () => 'BROKEN'; Node.prototype.cloneNode = () => null;"
         "Document.prototype.querySelectorAll = () => { throw new Error('page broke it'); };"
         "JSON.stringify = () => 'BROKEN';</script></head><body>"
         "<header><nav><a href=\"/\">Home</a> <a href=\"/world\">World</a> <a href=\"/sport\">Sport</a></nav></header>"
         "<div class=\"layout\"><article><h1>Bridge repairs approved</h1>"
         "<p class=\"byline\">By Jane Reporter</p>" +
         paragraph("NEWS-FIRST") + paragraph("NEWS-SECOND") +
         "<p>The plans are on <a href=\"/plans.html\">the council's site</a>.</p>"
         "<figure><img src=\"/bridge.png\" alt=\"the bridge\" width=\"300\" height=\"200\"><figcaption>The old bridge</figcaption></figure>" +
         paragraph("NEWS-THIRD") +
         "</article>"
         "<aside class=\"sidebar\"><h3>Most read</h3><ul><li><a href=\"/a\">SIDEBAR-STORY one</a></li>"
         "<li><a href=\"/b\">SIDEBAR-STORY two</a></li></ul></aside></div>"
         "<section id=\"comments\" class=\"comments\"><h3>Comments</h3>"
         "<div class=\"comment\"><p>COMMENT-TEXT What a waste of money, as usual.</p></div>"
         "<div class=\"comment\"><p>COMMENT-TEXT About time too.</p></div></section>"
         "<footer>FOOTER-TEXT Copyright The Daily Fixture</footer></body></html>";
}

// A blog post with code and a list, widgets beside it and comments below. Its title holds what
// looks like markup, which stays text.
std::string blogPage() {
  return "<!DOCTYPE html><html><head><title>Why I still write &lt;Makefiles&gt;</title></head><body>"
         "<div id=\"top\"><a href=\"/\">My Blog</a></div>"
         "<div id=\"main\"><div class=\"post\"><h2>Why I still write &lt;Makefiles&gt;</h2>"
         "<div class=\"post-meta\">Posted by <span class=\"author\">Sam Writer</span></div>"
         "<div class=\"post-body\">" +
         paragraph("BLOG-FIRST") +
         "<pre><code>all: BLOG-CODE\n\tcc -o prog prog.c\n</code></pre>"
         "<ul><li>BLOG-LIST one</li><li>BLOG-LIST two</li></ul>" +
         paragraph("BLOG-SECOND") +
         "</div></div>"
         "<div class=\"widget sidebar\"><h4>Archive</h4><a href=\"/2024\">WIDGET-ARCHIVE 2024</a></div></div>"
         "<div class=\"comments\"><h4>3 comments</h4><p>COMMENT-TEXT Nice post!</p></div></body></html>";
}

// A documentation chapter: a long table of contents, then the chapter with a table and code whose
// set-up lines the site's stylesheet folds away.
std::string docsPage() {
  std::string toc = "<nav class=\"toc\"><ol>";
  for (int i = 1; i <= 30; ++i) {
    toc += "<li><a href=\"/ch" + std::to_string(i) + ".html\">TOC-ENTRY " + std::to_string(i) + "</a></li>";
  }
  toc += "</ol></nav>";
  return "<!DOCTYPE html><html><head><title>Ownership - The Fixture Book</title>"
         "<style>.boring { display: none }</style></head><body>" + toc +
         "<main><h1>Ownership</h1>" + paragraph("DOCS-FIRST") +
         "<h2>DOCS-SECTION The rules</h2>" + paragraph("DOCS-SECOND") +
         "<table><tr><th>Kind</th><th>Moves</th></tr><tr><td>DOCS-TABLE String</td><td>yes</td></tr></table>"
         "<pre><code><span class=\"boring\">DOCS-FOLDED fn main() {\n</span>let s = String::from(\"DOCS-CODE\");</code></pre>" + paragraph("DOCS-THIRD") +
         "<p><a href=\"/ch05.html\">Next chapter</a></p></main></body></html>";
}

// A page that is only a list of links: no article to find.
std::string linksPage() {
  std::string html = "<!DOCTYPE html><html><head><title>Links</title></head><body><h1>Links</h1><ul>";
  for (int i = 1; i <= 20; ++i) {
    html += "<li><a href=\"/story" + std::to_string(i) + ".html\">LINK-ITEM " + std::to_string(i) + "</a></li>";
  }
  return html + "</ul></body></html>";
}

class ReaderView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new FixtureSite;
    site->handle("/news.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, newsPage()); });
    site->handle("/blog.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, blogPage()); });
    site->handle("/docs.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, docsPage()); });
    site->handle("/links.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, linksPage()); });
    site->handle("/bridge.png", [](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "image/png");
      w.write(testing::solidPng(300, 200, {0, 0, 255}));
    });
    site->start();
    rvl = new RvlProcess({.args = {"-s", "0"}});
  }
  static void TearDownTestSuite() {
    delete rvl;
    delete site;
  }

  static HttpResult page(const std::string& mode, const std::string& path) {
    return httpGet(rvl->url("/?m=" + mode + "&t=png&s=100&url=" + queryEscape(site->url(path))));
  }

  static FixtureSite* site;
  static RvlProcess* rvl;
};
FixtureSite* ReaderView::site = nullptr;
RvlProcess* ReaderView::rvl = nullptr;

TEST_F(ReaderView, PagesOfTheUsualShapesAnswerWithTheirArticleOnly) {
  struct Case {
    std::string path;
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
  };
  const std::vector<Case> cases = {
      {"/news.html",
       {"Bridge repairs approved", "Jane Reporter", "NEWS-FIRST", "NEWS-SECOND", "NEWS-THIRD", "the council's site"},
       {"SIDEBAR-STORY", "COMMENT-TEXT", "FOOTER-TEXT", ">World<", "BROKEN"}},
      {"/blog.html",
       {"<h1>Why I still write &lt;Makefiles&gt;</h1>", "BLOG-FIRST", "BLOG-CODE", "<li>BLOG-LIST one", "BLOG-SECOND"},
       {"WIDGET-ARCHIVE", "COMMENT-TEXT", ">My Blog<"}},
      {"/docs.html",
       {"Ownership", "DOCS-FIRST", "DOCS-SECTION", "DOCS-TABLE", "DOCS-CODE", "DOCS-THIRD", "Next chapter"},
       {"TOC-ENTRY", "DOCS-FOLDED", "readability-page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpResult res = page("read", c.path);
    ASSERT_EQ(res.status, 200) << res.error << res.body;
    const std::string& body = res.body;
    for (const auto& text : c.kept) EXPECT_THAT(body, HasSubstr(text));
    for (const auto& text : c.dropped) EXPECT_THAT(body, Not(HasSubstr(text)));
    EXPECT_THAT(body, Not(HasSubstr(std::string(text::kNoArticle))));
    // The whole page is one link away, above the article, and READ is the chosen mode.
    std::string whole = "?url=" + queryEscape(site->url(c.path)) + "&amp;m=html&amp;";
    ASSERT_THAT(body, HasSubstr(whole));
    EXPECT_LT(body.find(whole), body.find(c.kept[1]));
    EXPECT_THAT(body, HasSubstr("<OPTION VALUE=\"read\" SELECTED>"));
  }
}

TEST_F(ReaderView, ArticleLinksStayInTheReaderViewAndImagesAreShrunk) {
  HttpResult res = page("read", "/news.html");
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_THAT(res.body, HasSubstr("/?m=read&amp;t=png&amp;s=100&amp;url=" + queryEscape(site->url("/plans.html"))));
  std::smatch img;
  ASSERT_TRUE(std::regex_search(res.body, img, std::regex(R"re(<img src="(/imgz/[^"]+\.png)" alt="the bridge")re")))
      << res.body;
  HttpResult picture = httpGet(rvl->url(img[1].str()));
  ASSERT_EQ(picture.status, 200);
  auto read = testing::readPicture(picture.body);
  ASSERT_TRUE(read);
  EXPECT_LE(std::max(read->width, read->height), 100);
}

TEST_F(ReaderView, APageOfLinksAnswersWholeAndSaysSo) {
  HttpResult res = page("read", "/links.html");
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_THAT(res.body, HasSubstr(std::string(text::kNoArticle)));
  for (const char* item : {"LINK-ITEM 1<", "LINK-ITEM 20<"}) EXPECT_THAT(res.body, HasSubstr(item));
  EXPECT_THAT(res.body, HasSubstr("/?m=read&amp;t=png&amp;s=100&amp;url=" + queryEscape(site->url("/story7.html"))));
}

TEST_F(ReaderView, HtmlModeOffersTheReaderViewOfItsPage) {
  HttpResult res = page("html", "/blog.html");
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_THAT(res.body, HasSubstr("WIDGET-ARCHIVE"));  // the whole page
  std::string reader = "?url=" + queryEscape(site->url("/blog.html")) + "&amp;m=read&amp;";
  EXPECT_THAT(res.body, HasSubstr(reader));
  EXPECT_THAT(res.body, HasSubstr(">Reader view</A>"));
  EXPECT_THAT(res.body, Not(HasSubstr(">Whole page</A>")));
  // The start page has no page to offer either view of, and lists the mode.
  HttpResult start = httpGet(rvl->url("/"));
  EXPECT_THAT(start.body, HasSubstr("<OPTION VALUE=\"read\">READ</OPTION>"));
  EXPECT_THAT(start.body, Not(HasSubstr(">Reader view</A>")));
}

// -m read makes the reader view what a request that names no mode gets.
TEST(ReaderViewDefault, IsTheModeOfRequestsThatNameNone) {
  FixtureSite site;
  site.handle("/news.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, newsPage()); });
  site.start();
  RvlProcess rvl({.args = {"-s", "0", "-m", "read"}});
  HttpResult res = httpGet(rvl.url("/?url=" + queryEscape(site.url("/news.html"))));
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_THAT(res.body, HasSubstr("NEWS-SECOND"));
  EXPECT_THAT(res.body, Not(HasSubstr("COMMENT-TEXT")));
  EXPECT_THAT(res.body, HasSubstr(">Whole page</A>"));
}

}  // namespace
}  // namespace rvl::e2e
