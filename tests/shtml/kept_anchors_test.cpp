#include "shtml/kept_anchors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "md/html_to_markdown.h"
#include "shtml/markdown_render.h"

namespace rvl::shtml {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kPage = "http://site.test/book/ch08.html";

// html mode's trip for a page: HTML -> Markdown -> HTML with links rewritten, then the anchors
// put in place. `ownBase` non-empty: for a browser that uses the proxy as its HTTP proxy.
std::string simplified(std::string_view body, std::string ownBase = "") {
  md::AnchorNames anchors;
  anchors.nonce = "RvlAnchorQq7x";
  auto markdown = md::htmlToMarkdown(body, kPage, nullptr, &anchors);
  EXPECT_TRUE(markdown);
  AstTransformer t{"gif", 200, 0, 0, [](auto...) -> Result<std::int64_t> { return 1; }};
  t.ownBase = std::move(ownBase);
  t.pageUrl = std::string(kPage) + "#where-the-user-was";
  auto html = renderMarkdown(markdown.value_or(""), t);
  EXPECT_TRUE(html);
  std::string out = placeAnchors(html.value_or(""), anchors);
  EXPECT_THAT(out, Not(HasSubstr(anchors.nonce))) << *markdown;
  return out;
}

// The anchor stands where the element's content begins, within the heading, item or cell it
// names, and never inside a link's text; the structure around it stays what it was.
TEST(KeptAnchors, StandWhereTheirElementBegins) {
  struct Case {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<h2 id=\"ch-1\"><a class=\"header\" href=\"#ch-1\">Heading</a></h2>",
       "<h2><A NAME=\"ch-1\"></A><a href=\"#ch-1\">Heading</a></h2>"},
      {"<p>See <a id=\"ref\" href=\"#ch-1\">here<span id=\"inner\">!</span></a> now</p>",
       "<p>See <A NAME=\"ref\"></A><a href=\"#ch-1\">here!</a><A NAME=\"inner\"></A> now</p>"},
      {"<p><a name=\"old-style\"></a>Text</p>", "<p><A NAME=\"old-style\"></A>Text</p>"},
      {"<ol start=\"5\" id=\"steps\"><li id=\"s5\">five</li></ol>",
       "<ol start=\"5\">\n<li><A NAME=\"steps\"></A><A NAME=\"s5\"></A>five</li>"},
      {"<table id=\"t\"><tr><th>A</th><th>B</th></tr><tr id=\"row\"><td>1</td><td>2</td></tr></table>",
       "<td><A NAME=\"row\"></A>1</td>"},
      {"<figure id=\"listing-8-20\"><pre><code>let x = 1;</code></pre></figure>",
       "<A NAME=\"listing-8-20\"></A>\n<pre><code>let x = 1;"},
      {"<p>x <code id=\"c\">y</code></p>", "<p>x <A NAME=\"c\"></A><code>y</code></p>"},
      {"<div id=\"end\"></div>", "<A NAME=\"end\"></A>"},
      // An address right after an anchor is read with the anchor's token in front of it: no
      // link then, but its text stays whole.
      {"<p id=\"u\">http://example.com/a_*b*</p>", "<p><A NAME=\"u\"></A>http://example.com/a_*b*</p>"},
      {"<p id=\"w\">www.example.com/*b*</p>", "<p><A NAME=\"w\"></A>www.example.com/*b*</p>"},
      {"<p id='a b\"&lt;i&gt;.caf&#233;'>odd</p>", "<p><A NAME=\"a.20b.22.3Ci.3E.2Ecaf.C3.A9\"></A>odd</p>"},
  };
  for (const auto& c : cases) {
    std::string out = simplified(c.html);
    EXPECT_THAT(out, HasSubstr(c.expected)) << c.html;
    EXPECT_FALSE(std::regex_search(out, std::regex("<a href[^>]*>[^<]*<A NAME"))) << out;
  }
  EXPECT_THAT(simplified("<table><tr><th id=\"h\">A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>"),
              HasSubstr("<th><A NAME=\"h\"></A>A</th>"));
}

// A link's fragment stays after the proxy's query (or on the plain address), written as the
// anchor's name is; a link into the page itself is the fragment alone.
TEST(KeptAnchors, LinksKeepTheirFragment) {
  struct Case {
    const char* href;
    const char* origin;  // the link through the proxy's page route
    const char* proxy;   // the link for a browser that uses the proxy as its HTTP proxy
  } cases[] = {
      {"#caf%C3%A9", "#caf.C3.A9", "#caf.C3.A9"},
      {"ch08.html#top", "#top", "#top"},
      {"#", "#", "#"},
      {"ch09.html#a.b", "/?m=html&amp;t=gif&amp;s=200&amp;url=http%3A%2F%2Fsite.test%2Fbook%2Fch09.html#a.2Eb",
       "http://site.test/book/ch09.html#a.2Eb"},
      {"https://other.test/x?q=1#s", "/?m=html&amp;t=gif&amp;s=200&amp;url=https%3A%2F%2Fother.test%2Fx%3Fq%3D1#s",
       "http://other.test/x?q=1#s"},
  };
  for (const auto& c : cases) {
    std::string page = std::string("<p><a href=\"") + c.href + "\">go</a></p>";
    EXPECT_THAT(simplified(page), HasSubstr(std::string("<a href=\"") + c.origin + "\">go</a>")) << c.href;
    EXPECT_THAT(simplified(page, "http://127.0.0.1:8080"), HasSubstr(std::string("<a href=\"") + c.proxy + "\">go</a>"))
        << c.href;
  }
}

// Only tokens in text become anchors: one that ended up in a tag, or a word that merely begins
// like one, stays as it is.
TEST(KeptAnchors, OnlyTokensInTextArePlaced) {
  md::AnchorNames anchors{"RvlAnchorQq7x", {"one", "two"}};
  EXPECT_EQ(placeAnchors("<p>RvlAnchorQq7x0zRvlAnchorQq7x1z</p>\n<a title=\"RvlAnchorQq7x1z\">RvlAnchorQq7x5z "
                         "RvlAnchorQq7x1z</a>",
                         anchors),
            "<A NAME=\"one\"></A><A NAME=\"two\"></A>\n<a title=\"RvlAnchorQq7x1z\">RvlAnchorQq7x5z "
            "<A NAME=\"two\"></A></a>");
  EXPECT_EQ(anchorName(std::string(300, 'x')).size(), kMaxAnchorBytes);
}

}  // namespace
}  // namespace rvl::shtml
