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


// A book's sidebar: `n` links in a list, as documentation sites put ahead of every chapter.
std::string navigation(int n) {
  std::string nav = "<nav><ol>";
  for (int i = 1; i <= n; ++i) nav += "<li><a href=\"ch" + std::to_string(i) + ".html\">Chapter " + std::to_string(i) + "</a></li>";
  return nav + "</ol></nav>";
}

// A long navigation block ahead of the content gets a link at the top to where the content
// begins: the main element, else the first heading after the links; a short one gets none.
TEST(KeptAnchors, SkipLinkPassesALongNavigationBlock) {
  const std::string skip = "<p><a href=\"#rvl-content\">Skip to content</a></p>";
  const std::string anchor = "<A NAME=\"rvl-content\"></A>";
  struct Case {
    std::string html;
    std::string landing;  // what follows the anchor; empty: no skip link at all
  } cases[] = {
      {navigation(40) + "<main><h1 id=\"ch08\">Collections</h1><p>Text</p></main>", "<A NAME=\"ch08\"></A>Collections</h1>"},
      {navigation(20) + "<div role=\"main\"><p>The article</p></div>", "The article</p>"},
      {"<h1>The Book</h1>" + navigation(15) + "<h2>Collections</h2><p>Text</p>", "Collections</h2>"},
      {navigation(14) + "<main><h1>Collections</h1></main>", ""},
      {navigation(30) + "<p>No heading and no main</p>", ""},
      // An article whose many links are spread over its sections has no navigation to pass.
      {"<h1>Ownership</h1>" + navigation(10) + "<h2>The Stack</h2>" + navigation(10) + "<h2>Copy</h2><p>Text</p>", ""},
      // The main element decides even when a heading with enough links before it comes first.
      {navigation(16) + "<h2>Aside</h2>" + navigation(2) + "<main><p>Here</p></main>", "Here</p>"},
  };
  for (const Case& c : cases) {
    std::string out = simplified(c.html);
    if (c.landing.empty()) {
      EXPECT_THAT(out, Not(HasSubstr("Skip to content"))) << c.html;
      continue;
    }
    EXPECT_TRUE(out.starts_with(skip)) << out;
    EXPECT_THAT(out, HasSubstr(anchor + c.landing)) << out;
  }
}

}  // namespace
}  // namespace rvl::shtml
