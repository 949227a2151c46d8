/*
 * Renders Markdown with renderMarkdown and checks the HTML it writes, with FakeFetch in place of
 * real downloads. render() wires the fake into an AstTransformer and returns the HTML together
 * with the transformer's size total. Image ids differ from run to run, so imgzAddresses reads them
 * out of the HTML for the tests to compare or fill in. The last test sets the output against what
 * cmark-gfm renders when called directly.
 */
#include "shtml/markdown_render.h"

#include "http/query.h"
#include "md/html_to_markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

namespace rvl::shtml {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Records every fetch (they run on several threads, in any order); sources starting with "bad"
// fail, the others "store" 100 bytes.
struct FakeFetch {
  // Holds copies, since the fetcher is handed string views that need not outlive the call.
  struct Call {
    std::string id, src, imgType;
    std::int64_t maxSize, imgOpt;
  };
  // Guards calls while fetches run. sources() and the tests read calls without it, so they may do
  // so only after render() has returned.
  std::mutex mu;
  std::vector<Call> calls;

  // The sources fetched, sorted.
  std::vector<std::string> sources() {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.src);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The returned function keeps a pointer to this object, so the fake must outlive the transformer
  // that holds it.
  ImageFetcher fetcher() {
    return [this](std::string_view id, std::string_view src, std::string_view type,
                  std::int64_t maxSize, std::int64_t imgOpt) -> Result<std::int64_t> {
      std::lock_guard lock(mu);
      calls.push_back({std::string(id), std::string(src), std::string(type), maxSize, imgOpt});
      // The call is recorded before this check, so failing sources show up in calls too.
      if (src.starts_with("bad")) return fail("Error downloading \"" + std::string(src) + "\": boom");
      return 100;
    };
  }
};

struct Rendered {
  std::string html;
  std::int64_t totSize;
};

// The 64 reaches each fetch as imgOpt. If rendering fails, the test is marked failed but goes on
// with empty HTML. totSize is read only after the render, which adds up what the fetches returned.
Rendered render(std::string_view md, FakeFetch& fake, std::string type = "gif",
                std::int64_t maxSize = 800) {
  AstTransformer t{type, maxSize, 64, 0, fake.fetcher()};
  auto html = renderMarkdown(md, t);
  EXPECT_TRUE(html) << html.error().message;
  return {html.value_or(""), t.totSize};
}

// The /imgz/ addresses in html, in order.
std::vector<std::string> imgzAddresses(const std::string& html) {
  std::vector<std::string> out;
  // Matches ids of 22 letters and digits, without the easily confused 0, 1, I, O and l, plus an
  // extension. The "re" delimiter is needed because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain raw string.
  std::regex re(R"re(src="/imgz/([2-9A-HJ-NP-Za-km-z]{22}\.[a-z]+)")re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(MarkdownRender, RewritesEveryLinkIncludingAutolinks) {
  FakeFetch fake;
  auto out = render(
      "[about](http://h/about) and www.example.com and https://e.org/x?a=1&b=2 and "
      "<http://angle.example/>\n",
      fake);
  EXPECT_THAT(out.html, HasSubstr(R"(<a href="/?m=html&amp;t=gif&amp;s=800&amp;url=http%3A%2F%2Fh%2Fabout">about</a>)"));
  EXPECT_THAT(out.html, HasSubstr(R"(<a href="/?m=html&amp;t=gif&amp;s=800&amp;url=http%3A%2F%2Fwww.example.com">www.example.com</a>)"));
  // The target's own & is escaped as %26, so it cannot be taken for a separator of the proxy's
  // query, which appears as &amp;.
  EXPECT_THAT(out.html, HasSubstr(R"(href="/?m=html&amp;t=gif&amp;s=800&amp;url=https%3A%2F%2Fe.org%2Fx%3Fa%3D1%26b%3D2")"));
  EXPECT_THAT(out.html, HasSubstr(R"(href="/?m=html&amp;t=gif&amp;s=800&amp;url=http%3A%2F%2Fangle.example%2F")"));
  EXPECT_THAT(out.html, Not(HasSubstr("href=\"http")));
}

// An address written in a page's text becomes a link to exactly that address, with the address
// as its text, though the converter escapes the same characters in ordinary words.
TEST(MarkdownRender, AddressesInPageTextLinkToThemselves) {
  struct Case {
    const char* text;    // in the page
    const char* target;  // the link's address
    const char* shown;   // the link's text, as HTML
    const char* after;   // what follows the link
  } cases[] = {
      {"http://example.com/a_b_c?x=1&amp;y=[2]", "http://example.com/a_b_c?x=1&y=[2]",
       "http://example.com/a_b_c?x=1&amp;y=[2]", ""},
      {"see https://example.com/*star*/x_y.", "https://example.com/*star*/x_y", "https://example.com/*star*/x_y", "."},
      {"(www.example.com/a_b#part_2)", "http://www.example.com/a_b#part_2", "www.example.com/a_b#part_2", ")"},
      {"a_b and http://h.example/__init__.py too", "http://h.example/__init__.py", "http://h.example/__init__.py", " too"},
  };
  for (const auto& c : cases) {
    auto markdown = md::htmlToMarkdown(std::string("<p>") + c.text + "</p>", "http://page.example/");
    ASSERT_TRUE(markdown) << c.text;
    FakeFetch fake;
    auto out = render(*markdown, fake);
    // A fragment stays on the proxy's link, after the query.
    std::string_view target = c.target;
    std::size_t hash = std::min(target.find('#'), target.size());
    std::string link = "<a href=\"/?m=html&amp;t=gif&amp;s=800&amp;url=" + queryEscape(target.substr(0, hash)) +
                       std::string(target.substr(hash)) + "\">" + c.shown + "</a>" + c.after;
    EXPECT_THAT(out.html, HasSubstr(link)) << c.text << "\n" << *markdown;
    // A backslash here would be one of the converter's escapes showing up in the page.
    EXPECT_THAT(out.html, Not(HasSubstr("\\"))) << c.text;
  }
}

TEST(MarkdownRender, RawHtmlIsOmittedAndExtensionsRender) {
  FakeFetch fake;
  auto out = render(
      "<script>alert(1)</script>\n\nsome <b>bold</b> ~~gone~~\n\n- [x] done\n- [ ] todo\n\n"
      "| a | b |\n|---|---|\n| 1 | 2 |\n",
      fake);
  // The script block vanishes with its content behind one comment, whereas each inline tag becomes
  // a comment of its own and the text between them stays.
  EXPECT_THAT(out.html, HasSubstr("<!-- raw HTML omitted -->\n<p>some <!-- raw HTML omitted -->bold"
                                  "<!-- raw HTML omitted --> <del>gone</del></p>"));
  EXPECT_THAT(out.html, Not(HasSubstr("alert")));
  EXPECT_THAT(out.html, HasSubstr(R"(<li><input type="checkbox" checked disabled> done</li>)"));
  EXPECT_THAT(out.html, HasSubstr("<th>a</th>"));
  EXPECT_THAT(out.html, HasSubstr("<td>2</td>"));
}

// A failing image gives way to its alt text, inline markup included, as "bad *two*" shows; its
// neighbours and the text around it are untouched.
TEST(MarkdownRender, DropsOnlyTheFailingImagesWhereverTheyStand) {
  struct Case {
    // Each '@' in want stands for an id that is known only after rendering.
    std::string md, want;
    std::size_t stored;
  } cases[] = {
      {"text ![bad](bad1) ![ok](ok1) tail\n", "<p>text bad <img src=\"/imgz/@\" alt=\"ok\"> tail</p>", 1},
      {"![bad](bad1) lead\n", "<p>bad lead</p>", 0},
      {"lead ![bad](bad1)\n", "<p>lead bad</p>", 0},
      {"![](bad1)\n", "<p></p>", 0},
      {"![bad](bad1)![bad *two*](bad2)![ok](ok1)\n", "<p>badbad <em>two</em><img src=\"/imgz/@\" alt=\"ok\"></p>", 1},
      {"![ok](ok1) *a ![bad](bad1)* ![ok](ok2)\n",
       "<p><img src=\"/imgz/@\" alt=\"ok\"> <em>a bad</em> <img src=\"/imgz/@\" alt=\"ok\"></p>", 2},
  };
  for (const auto& c : cases) {
    FakeFetch fake;
    auto out = render(c.md, fake);
    auto ids = imgzAddresses(out.html);
    // Has to stop the test on a mismatch: with more ids than '@' signs, find below would return
    // npos and replace would throw.
    ASSERT_EQ(ids.size(), c.stored) << c.md;
    std::string want = c.want;
    for (const auto& id : ids) want.replace(want.find('@'), 1, id);
    EXPECT_EQ(out.html, want + "\n") << c.md;
    // The fake reports 100 bytes per stored image, and failed ones add nothing.
    EXPECT_EQ(out.totSize, 100 * static_cast<std::int64_t>(c.stored)) << c.md;
  }
}

TEST(MarkdownRender, FetchesImagesInOrderUnderFreshIds) {
  FakeFetch fake;
  // The same source appears twice on purpose: each occurrence is fetched separately and gets its
  // own id.
  auto out = render("![a](http://h/same.png) [![b](http://h/same.png)](http://h/p)\n", fake, "zif", 300);
  ASSERT_EQ(fake.calls.size(), 2u);
  for (const auto& call : fake.calls) {
    EXPECT_EQ(call.src, "http://h/same.png");
    EXPECT_EQ(call.imgType, "zif");  // asked for zif, stored as .gif
    EXPECT_EQ(call.maxSize, 300);
    EXPECT_EQ(call.imgOpt, 64);
    EXPECT_TRUE(call.id.ends_with(".gif")) << call.id;
  }
  EXPECT_NE(fake.calls[0].id, fake.calls[1].id);
  auto ids = imgzAddresses(out.html);
  std::vector<std::string> fetched{fake.calls[0].id, fake.calls[1].id};
  // The addresses come in document order but the calls in the order the threads ran, so both are
  // sorted before comparing.
  std::sort(ids.begin(), ids.end());
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(ids, fetched);
  // The image inside a link gets both treatments.
  EXPECT_THAT(out.html, HasSubstr("<a href=\"/?m=html&amp;t=zif&amp;s=300&amp;url=http%3A%2F%2Fh%2Fp\"><img src=\"/imgz/"));
  EXPECT_EQ(out.totSize, 200);
}

TEST(MarkdownRender, ImageInsideAFailingImageTakesItsPlace) {
  FakeFetch fake;
  // When the outer image fails, its children move up into its place: the text "outer " and the
  // inner image, which was fetched in its own right. That leaves two addresses, for ok1 and ok2.
  auto out = render("![outer ![inner](ok1)](bad1) after ![ok](ok2)\n", fake);
  EXPECT_EQ(fake.sources(), (std::vector<std::string>{"bad1", "ok1", "ok2"}));
  EXPECT_EQ(imgzAddresses(out.html).size(), 2u);
  EXPECT_THAT(out.html, HasSubstr("<p>outer <img src=\"/imgz/"));
  EXPECT_THAT(out.html, Not(HasSubstr("ok1")));
}

TEST(MarkdownRender, WritesHtmlNotXhtml) {
  FakeFetch fake;
  // The title, the code span and the plain text carry look-alikes of XHTML endings and attributes.
  // They must come through merely escaped, so turning tags into HTML form may not touch the page's
  // own text.
  auto out = render("a  \nb\n\n---\n\n![x](ok1 \"t />\") `<br />` checked=\"\"\n\n- [ ] open\n", fake);
  EXPECT_THAT(out.html, HasSubstr("<p>a<br>\nb</p>\n<hr>\n"));
  EXPECT_THAT(out.html, HasSubstr("alt=\"x\" title=\"t /&gt;\">"));
  EXPECT_THAT(out.html, HasSubstr("<code>&lt;br /&gt;</code> checked=&quot;&quot;"));
  EXPECT_THAT(out.html, HasSubstr("<li><input type=\"checkbox\" disabled> open</li>"));
  EXPECT_THAT(out.html, Not(HasSubstr("/>")));
}

TEST(MarkdownRender, ImagesInsideAKeptImageAreFetchedToo) {
  FakeFetch fake;
  auto out = render("![outer ![inner](ok1) ![worse](bad2)](ok2) ![bad](bad1)\n", fake);
  EXPECT_EQ(fake.sources(), (std::vector<std::string>{"bad1", "bad2", "ok1", "ok2"}));
  EXPECT_EQ(imgzAddresses(out.html).size(), 1u);  // the inner image only shows as alt text
  // The total counts ok1 and ok2, so a stored inner image counts even though no address in the
  // HTML points to it.
  EXPECT_EQ(out.totSize, 200);
}

// The render keeps its document in an arena of its own; what it writes must be what the library
// writes with its own allocator, for documents large enough to fill many slabs and to grow long
// strings and the output text past the arena's large-block size.
TEST(MarkdownRender, LargeDocumentsRenderAsWithTheLibrarysAllocator) {
  // The text avoids links, images, hard breaks, rules and task boxes, since renderMarkdown writes
  // those differently from the library and the comparison below is exact.
  std::string md;
  for (int i = 0; i < 1200; ++i) {
    md += "## Part " + std::to_string(i) + "\n\nsome *emphasis* and `code " + std::to_string(i) +
          "` ~~old~~ text &amp; more\n\n| a | b |\n|---|---|\n| " + std::to_string(i) + " | x |\n\n";
    // Runs for i = 0 and i = 1000, adding 440,000 characters of long strings each time; these
    // alone carry the output past the 500,000 asserted below.
    if (i % 1000 == 0) md += "```\n" + std::string(300000, 'c') + "\n```\n\n" + std::string(140000, 'x') + "\n\n";
  }
  FakeFetch fake;
  auto ours = render(md, fake);

  // The extensions must be registered before they can be found by name in the loop below.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* p = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"autolink", "table", "strikethrough", "tasklist"})
    cmark_parser_attach_syntax_extension(p, cmark_find_syntax_extension(name));
  cmark_parser_feed(p, md.data(), md.size());
  cmark_node* doc = cmark_parser_finish(p);
  // The extension list belongs to the parser, so the parser is freed only after this call.
  char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(p));
  std::string theirs = html;
  // The parser was created with the default allocator, so the rendered text goes back to that same
  // one, once copied.
  cmark_get_default_mem_allocator()->free(html);
  cmark_node_free(doc);
  cmark_parser_free(p);

  ASSERT_GT(ours.html.size(), 500'000u);
  EXPECT_TRUE(ours.html == theirs);  // not printed: megabytes
}

}  // namespace
}  // namespace rvl::shtml
