/*
 * Checks the HTML to Markdown conversion in two ways. Most tests hold tables of HTML and the exact
 * Markdown wanted, compared through md(). Where the exact text matters less than how a reader of
 * Markdown would take it, render() passes the result through cmark-gfm and the test looks at the
 * HTML that comes back. The last tests feed very deep, broken and explosive input, where finishing
 * with a small result or a clear error is the point.
 */
#include "md/html_to_markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kPage = "http://h/docs/p.html";

// A failed conversion is recorded but does not stop the test: the caller then compares "<error>"
// with its expected text, so the remaining rows of a table still run.
std::string md(const std::string& html, const char* page = kPage) {
  auto r = rvl::md::htmlToMarkdown(html, page);
  EXPECT_TRUE(r.has_value());
  return r.value_or("<error>");
}

// Renders Markdown as the simplified-HTML mode does: GFM extensions, safe rendering.
std::string render(const std::string& markdown) {
  // Registration has to come before the lookups by name below, which find nothing until the
  // extensions are registered.
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* p = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"autolink", "table", "strikethrough", "tasklist"})
    cmark_parser_attach_syntax_extension(p, cmark_find_syntax_extension(name));
  cmark_parser_feed(p, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(p);
  // The extension list belongs to the parser, so the parser is freed only after rendering. The
  // table and strikethrough nodes need that list to be written as HTML.
  char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(p));
  std::string out = html;
  // The renderer allocates the string with malloc and the caller owns it; out already holds a
  // copy.
  free(html);
  cmark_node_free(doc);
  cmark_parser_free(p);
  return out;
}

// One row of a table test. The name is printed on failure and is the quickest way to find the row.
struct Case {
  const char* name;
  const char* html;
  const char* markdown;
};

TEST(HtmlToMarkdown, WritesEachConstruct) {
  // Several rows fix choices that plain Markdown forces. A code span gets a longer fence than the
  // backticks inside it, and padding spaces when the content starts with one: "``" becomes "``` ``
  // ```". The second of two adjacent lists switches from "-" to "*", since the same marker would
  // join them. In "x<b>(y)</b>z" spaces are added because "**" between a letter and a bracket
  // cannot open emphasis. A short table row is padded to the widest row, while a table with one
  // column, or with a list in a cell, is written as ordinary blocks.
  const Case cases[] = {
      {"headings", "<h1>One</h1><h3>Three <em>x</em></h3>", "# One\n\n### Three *x*\n"},
      {"paragraphs", "<p>a\n  b</p><p>c</p>", "a b\n\nc\n"},
      {"hard break", "<p>a<br>b<br></p>", "a\\\nb\n"},
      {"emphasis and strong", "<p><em>e</em> <i>i</i> <strong>s</strong> <b>b</b></p>", "*e* *i* **s** **b**\n"},
      {"space moves out of emphasis", "<p>a<b> bold </b>c</p>", "a **bold** c\n"},
      {"empty emphasis vanishes", "<p>a<b> </b>c</p>", "a c\n"},
      {"nested same emphasis", "<p><b>a<b>b</b></b></p>", "**ab**\n"},
      {"flanking before punctuation", "<p>x<b>(y)</b>z</p>", "x **(y)** z\n"},
      {"strikethrough", "<p><del>a</del> <s>b</s> <strike>c</strike></p>", "~~a~~ ~~b~~ ~~c~~\n"},
      {"inline code", "<p><code>a*b</code> <code>x`y</code> <kbd>``</kbd></p>",
       "`a*b` ``x`y`` ``` `` ```\n"},
      {"code block", "<pre><code class=\"language-cpp\">int a;\n\nint *b;\n</code></pre>",
       "```cpp\nint a;\n\nint *b;\n```\n"},
      {"code block with fences inside", "<pre>```\nx</pre>", "````\n```\nx\n````\n"},
      {"block quote", "<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b\n"},
      {"bullet list", "<ul><li>a</li><li>b</li></ul>", "- a\n- b\n"},
      {"ordered list", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "3. a\n4. b\n"},
      {"nested lists", "<ul><li>a<ol><li>b</li><li>c</li></ol></li><li>d</li></ul>",
       "- a\n  1. b\n  2. c\n- d\n"},
      {"adjacent lists stay apart", "<ul><li>a</li></ul><ul><li>b</li></ul>", "- a\n\n* b\n"},
      {"paragraphs in items", "<ul><li><p>a</p></li><li><p>b</p><p>c</p></li></ul>", "- a\n- b\n\n  c\n"},
      {"quote in list", "<ul><li><blockquote>q</blockquote></li></ul>", "- > q\n"},
      {"rule", "<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
      {"link", "<a href=\"/x\" title=\"T\">go</a>", "[go](http://h/x \"T\")\n"},
      {"relative link", "<a href=\"q.html?a=1&amp;b=2\">q</a>", "[q](http://h/docs/q.html?a=1&b=2)\n"},
      {"link with parentheses", "<a href=\"/a_(b)\">w</a>", "[w](http://h/a_\\(b\\))\n"},
      {"script link keeps text", "<a href=\"javascript:go()\">go</a>", "go\n"},
      {"image", "<img src=\"img/a.png\" alt=\"A [1]\" title=\"t\">",
       "![A \\[1\\]](http://h/docs/img/a.png \"t\")\n"},
      {"data image untouched", "<img src=\"data:image/gif;base64,R0lG\">", "![](data:image/gif;base64,R0lG)\n"},
      {"image in link", "<a href=\"/p\"><img src=\"/i.png\" alt=\"i\"></a>", "[![i](http://h/i.png)](http://h/p)\n"},
      {"link around blocks", "<a href=\"/p\"><h2>T</h2><p>d</p></a>", "## [T](http://h/p)\n\n[d](http://h/p)\n"},
      {"table", "<table><tr><th>a</th><th>b</th></tr><tr><td>1|2</td><td><code>x|y</code></td></tr></table>",
       "| a | b |\n| --- | --- |\n| 1\\|2 | `x\\|y` |\n"},
      {"table wider than header", "<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
       "| a | b | |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n"},
      {"table cell blocks flatten", "<table><tr><td><p>a</p><p>b<br>c</p></td><td>d</td></tr></table><p>e</p>",
       "| a b c | d |\n| --- | --- |\n\ne\n"},
      {"table in list item", "<ul><li><table><tr><td>a</td><td>b</td></tr></table></li><li>c</li></ul>",
       "- | a | b |\n  | --- | --- |\n\n- c\n"},
      {"layout table", "<table><tr><td><ul><li>a</li></ul></td><td>b</td></tr></table>", "- a\n\nb\n"},
      {"one-column table", "<table><tr><td>a</td></tr><tr><td>b</td></tr></table>", "a\n\nb\n"},
      {"task list", "<ul><li><input type=\"checkbox\" checked> done</li><li><input type=checkbox>todo</li></ul>",
       "- [x] done\n- [ ] todo\n"},
      {"other inputs dropped", "<p>a<input type=\"text\" value=\"v\">b</p>", "ab\n"},
      {"dropped elements",
       "<head><title>T</title><style>p{}</style></head><p>a<script>x()</script><textarea>t</textarea>"
       "<select><option>o</option></select><button>b</button><iframe>f</iframe><svg><text>s</text></svg>"
       "<canvas>c</canvas><object>o</object><video><source src=v>v</video><audio>au</audio>b</p>"
       "<template><p>t</p></template><div hidden>h</div>",
       "ab\n"},
      {"noscript kept", "<noscript><p>enable <b>js</b></p></noscript>", "enable **js**\n"},
      {"q", "<p>say <q>hi</q></p>", "say \"hi\"\n"},
      {"no-break spaces", "<p>a&nbsp;&nbsp;b&nbsp;</p>", "a b\n"},
      {"divs and spans", "<div><div><span>a</span> <span>b</span></div><div>c</div></div>", "a b\n\nc\n"},
      {"empty document", "", ""},
  };
  // EXPECT, not ASSERT, so one run reports every row that differs.
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.name;
}

TEST(HtmlToMarkdown, EscapesTextThatLooksLikeMarkup) {
  // Escapes depend on position and context. "1. c" opening a paragraph would start a list and
  // becomes "1\. c", while the same marker in mid-line stays as it is. An ampersand is escaped
  // only where it would read as an entity: "&copy;" is, "& x" is not. "===" after a line break is
  // escaped because it would turn the line above into a heading. A pipe is escaped even outside a
  // table.
  const Case cases[] = {
      {"emphasis", "<p>*a* _b_ **c**</p>", "\\*a\\* \\_b\\_ \\*\\*c\\*\\*\n"},
      {"heading", "<p># no</p>", "\\# no\n"},
      {"list markers", "<p>- a</p><p>+ b</p><p>1. c</p><p>2) d</p><p>2024. e</p>",
       "\\- a\n\n\\+ b\n\n1\\. c\n\n2\\) d\n\n2024\\. e\n"},
      {"mid-line markers stay", "<p>a - b + c 1. d</p>", "a - b + c 1. d\n"},
      {"links and html", "<p>[x](y) &lt;b&gt; `c`</p>", "\\[x\\](y) \\<b\\> \\`c\\`\n"},
      {"backslash and tilde", "<p>a\\b ~~c~~</p>", "a\\\\b \\~\\~c\\~\\~\n"},
      {"entity lookalike", "<p>&amp;copy; &amp; x</p>", "\\&copy; & x\n"},
      {"quote marker", "<p>&gt; q</p>", "\\> q\n"},
      {"setext underline", "<p>a<br>===</p>", "a\\\n\\===\n"},
      {"pipes", "<p>a|b</p>", "a\\|b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.name;
}

// Whatever the text, after the trip through the renderer it is still that text.
TEST(HtmlToMarkdown, TextSurvivesTheRoundTrip) {
  // Each entry is text as a reader sees it, not HTML, so "<b>x</b>" stands for those literal
  // characters. Keep double quotes out of new entries: the renderer writes them as &quot;, and the
  // comparison below is exact.
  const char* texts[] = {
      "*a* _b_ **c** __d__", "# h", "## h ##", "- a", "+ a", "* a", "1. a", "12) b", "> q", "---", "===",
      "[l](u) ![i](s)", "<b>x</b> <!-- c -->", "`code` ``x``", "a\\b\\", "~~s~~ ~x~", "a | b | c",
      "&amp; &copy; &#42;", "x_y_z", "foo*bar*baz", "[ ] task", "1.5 million", "|---|",
  };
  for (const char* t : texts) {
    std::string escapedHtml;
    // Escapes the text just as the renderer will, so one string serves as both input and expected
    // output: the text "&copy;" goes in as "&amp;copy;" and has to come back as "&amp;copy;".
    for (const char* p = t; *p; ++p) {
      if (*p == '<') escapedHtml += "&lt;";
      else if (*p == '>') escapedHtml += "&gt;";
      else if (*p == '&') escapedHtml += "&amp;";
      else escapedHtml += *p;
    }
    std::string out = render(md("<p>" + escapedHtml + "</p>"));
    std::string want = "<p>" + escapedHtml + "</p>\n";
    // The renderer writes quotes as entities; the text is what matters.
    EXPECT_EQ(out, want) << t;
  }
}

TEST(HtmlToMarkdown, RendersTheIntendedStructure) {
  // The table's header row has one cell and its second row two. GFM drops cells beyond the
  // header's width, so the converter has to widen the header; the empty <th> in the expected HTML
  // is that padding, and without it the "2" would be lost.
  std::string html = render(md(
      "<h2>T</h2><p>a <b>b</b> <del>c</del></p><ul><li><input type=checkbox checked> done</li></ul>"
      "<table><tr><th>x</th></tr><tr><td>1</td><td>2</td></tr></table><p>after</p>"));
  EXPECT_EQ(html,
            "<h2>T</h2>\n<p>a <strong>b</strong> <del>c</del></p>\n<ul>\n<li><input type=\"checkbox\" "
            "checked=\"\" disabled=\"\" /> done</li>\n</ul>\n<table>\n<thead>\n<tr>\n<th>x</th>\n<th></th>\n"
            "</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n<p>after</p>\n");
}

TEST(HtmlToMarkdown, DropsWhatThePageHides) {
  // The first row mixes near misses with real matches: "TRUE" and " None !important" hide their
  // element in spite of case, spaces and priority, while aria-hidden=false and "display:nonesuch"
  // do not. The body is exempt from hiding, because otherwise a page that reveals itself by script
  // would come out empty.
  const Case cases[] = {
      {"attributes and inline styles",
       "<p>a<span aria-hidden=\"TRUE\">x</span><span aria-hidden=false>b</span>"
       "<span style=\"color:red; DISPLAY : None !important\">y</span><span style=\"visibility:hidden\">z</span>"
       "<span style=\"display:nonesuch\">c</span></p>",
       "abc\n"},
      {"hidden help block with its content",
       "<div id=help style=\"display: none\"><h2>Keyboard shortcuts</h2><ul><li>a</li></ul></div><p>text</p>",
       "text\n"},
      {"a body hidden until scripts run still shows", "<body style=\"display:none\" aria-hidden=true><p>x</p></body>",
       "x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.name;
}

// Every link stays followable, even when it shows only an icon; frames become links.
TEST(HtmlToMarkdown, LinksAndFramesWithoutTextGetOne) {
  // The title wins over aria-label, as the first row shows. Any of title, aria-label, image alt or
  // rel wins over the address, which is the last resort: its last path segment without the query
  // ("report.pdf"), or the host when the path is empty. A frame takes its title, its name or the
  // same last segment, never the fallback content inside it. Frames without a source or showing
  // about:blank vanish without splitting the text around them, hence "ab".
  const Case cases[] = {
      {"title first", "<a href=ch02.html title=\"Next chapter\" aria-label=Next><i class=\"fa fa-angle-right\"></i></a>",
       "[Next chapter](http://h/docs/ch02.html \"Next chapter\")\n"},
      {"aria-label of an inline drawing", "<a href=x aria-label=Menu><svg><path d=M0/></svg></a>",
       "[Menu](http://h/docs/x)\n"},
      {"alt of an image without source", "<a href=x><img alt=Home></a>", "[Home](http://h/docs/x)\n"},
      {"rel next", "<a rel=\"nofollow next\" href=ch03.html><i></i></a>", "[next](http://h/docs/ch03.html)\n"},
      {"rel prev", "<a rel=prev href=a/>&nbsp;</a>", "[previous](http://h/docs/a/)\n"},
      {"last path segment", "<a href=\"/files/report.pdf?x=1\"><span aria-hidden=true>&rarr;</span></a>",
       "[report.pdf](http://h/files/report.pdf?x=1)\n"},
      {"site address", "<a href=\"http://other.example/\"></a>", "[other.example](http://other.example/)\n"},
      {"image without alt takes the label", "<a href=next.html title=Next><img src=arrow.png></a>",
       "[![Next](http://h/docs/arrow.png)](http://h/docs/next.html \"Next\")\n"},
      {"link that had text keeps it", "<a href=\"/p\"><h2>T</h2> </a>", "## [T](http://h/p)\n"},
      {"iframe", "<p>a</p><iframe src=toc.html title=\"Table of contents\">fallback</iframe><p>b</p>",
       "a\n\n[Table of contents](http://h/docs/toc.html)\n\nb\n"},
      {"frameset", "<frameset cols=\"20%,*\"><frame src=nav.html name=nav><frame src=\"/main/body.html\"></frameset>",
       "[nav](http://h/docs/nav.html)\n\n[body.html](http://h/main/body.html)\n"},
      {"empty frames", "<p>a<iframe src=\"about:blank\"></iframe><iframe></iframe>b</p>", "ab\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.name;
}

// Constructs that the renderer would misread unless the converter separates them.
TEST(HtmlToMarkdown, KeepsListsLinksAndImagesApartForTheRenderer) {
  // These faults do not show in the Markdown itself, so each row names a piece of rendered HTML
  // that has to appear and one that must not. An ordered list can interrupt a paragraph only when
  // it starts at 1, so a nested list starting at 5 would be read as the text "Item 5.". A bare
  // address runs on to the next space, so "dl" followed by "![" would take in the "!". The space
  // that prevents this must not be put inside an address that is merely split across elements.
  const struct {
    const char* name;
    const char* html;
    const char* has;
    const char* hasNot;
  } cases[] = {
      {"nested list starting at 5", "<ol><li>Item<ol start=5><li>five</li><li>six</li></ol></li></ol>",
       "<ol start=\"5\">\n<li>five</li>", "Item 5."},
      {"address before an image", "<p>Download at http://x.example/dl<img src=a.png alt=A> now</p>",
       "<a href=\"http://x.example/dl\">http://x.example/dl</a> <img src=\"http://h/docs/a.png\" alt=\"A\" />", "dl!"},
      {"address before a link", "<p>see www.x.example<a href=/y>more</a></p>",
       "<a href=\"http://h/y\">more</a>", "example[more"},
      {"address before code", "<p>http://x.example/a<code>![p](q)</code></p>", "<code>![p](q)</code>", "<img"},
      {"address at the end of bold", "<p><b>http://x.example/a</b>b</p>",
       "<strong><a href=\"http://x.example/a\">http://x.example/a</a></strong> b", "**"},
      {"address in pieces stays whole", "<p>http://x.example<span>/dl</span><img src=a.png></p>",
       "<a href=\"http://x.example/dl\">", "example /dl"},
      {"checkbox opening a quote in an item", "<ul><li><blockquote><input type=checkbox checked> q</blockquote></li></ul>",
       "<blockquote>\n<p>q</p>", "[x]"},
  };
  // The rendered HTML is printed on failure, since the two fragments alone would not show what
  // went wrong.
  for (const auto& c : cases) {
    std::string html = render(md(c.html));
    EXPECT_NE(html.find(c.has), std::string::npos) << c.name << "\n" << html;
    EXPECT_EQ(html.find(c.hasNot), std::string::npos) << c.name << "\n" << html;
  }
}

TEST(HtmlToMarkdown, ResolvesAddressesAgainstThePage) {
  // The base element is itself resolved against the page first: "../b/" from /docs/p.html gives
  // /b/, and "c" then gives /b/c. A page address without a scheme counts as http, and "//o/x"
  // takes the page's scheme. With an empty page address nothing is resolved, so the space in "/x
  // y" stays and the target needs angle brackets; with a page it becomes %20.
  const struct {
    const char* page;
    const char* html;
    const char* markdown;
  } cases[] = {
      {"https://h/docs/p.html", "<img src=\"img/a.png\">", "![](https://h/docs/img/a.png)\n"},
      {"http://h/docs/p.html", "<a href=\"//o/x\">x</a>", "[x](http://o/x)\n"},
      {"http://h/docs/p.html", "<a href=\"#f\">x</a>", "[x](http://h/docs/p.html#f)\n"},
      {"h/docs/p.html", "<a href=\"/about\">x</a>", "[x](http://h/about)\n"},
      {"http://h/docs/p.html", "<head><base href=\"http://cdn/s/\"></head><img src=\"a.png\">",
       "![](http://cdn/s/a.png)\n"},
      {"http://h/docs/p.html", "<head><base href=\"../b/\"></head><a href=\"c\">c</a>", "[c](http://h/b/c)\n"},
      {"http://h/docs/p.html", "<a href=\"a b.html\">s</a>", "[s](http://h/docs/a%20b.html)\n"},
      {"http://h/docs/p.html", "<a href=\"mailto:a@b\">m</a>", "[m](mailto:a@b)\n"},
      {"", "<a href=\"/x y\">x</a>", "[x](</x y>)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(md(c.html, c.page), c.markdown) << c.page << " " << c.html;
}

TEST(HtmlToMarkdown, SurvivesDeepNesting) {
  // Each entry is wrapped in angle brackets below, so "ul><li" yields "<ul><li>" and nests two
  // elements per round. None of them is closed.
  for (const char* tag : {"div", "b", "blockquote", "ul><li", "table><tr><td", "a href=x", "span"}) {
    std::string html;
    for (int i = 0; i < 100000; ++i) html += std::string("<") + tag + ">";
    html += "deep";
    std::string out = md(html);
    EXPECT_NE(out.find("deep"), std::string::npos) << tag;
    // The text has to survive but the nesting may not be copied level by level: "> " for each of
    // 100000 quotes would alone take 200000 characters.
    EXPECT_LT(out.size(), size_t(100000)) << tag;
  }
  // The same closed again in order, as the browser's serializer writes a deep page.
  std::string html = "<!DOCTYPE html><html><head></head><body>";
  // Explicit end tags bring the parser back up through all the levels, a path that the unclosed
  // input above does not spell out.
  for (int i = 0; i < 100000; ++i) html += "<blockquote>";
  html += "deep";
  for (int i = 0; i < 100000; ++i) html += "</blockquote>";
  html += "</body></html>";
  std::string out = md(html);
  EXPECT_NE(out.find("deep"), std::string::npos);
  EXPECT_LT(out.size(), size_t(100000));
}

TEST(HtmlToMarkdown, ConvertsBrokenHtml) {
  // Misnested tags come out as the parser repairs them; adjacent runs must not merge.
  EXPECT_EQ(md("<p>a<b>b<i>c</b>d</i><p>e"), "a**b*c*** *d*\n\ne\n");
  // A list item outside any list is still written as an item.
  EXPECT_EQ(md("<ul><li>a<li>b</ul><li>c"), "- a\n- b\n\n- c\n");
  EXPECT_EQ(md("<table><td>a<td>b</table>"), "| a | b |\n| --- | --- |\n");
  // Links cannot nest, so the parser ends the first one where the second begins.
  EXPECT_EQ(md("<a href=x>a<a href=y>b"), "[a](http://h/docs/x)[b](http://h/docs/y)\n");
  EXPECT_EQ(md("<p>a</b></i></p></div>b"), "a\n\nb\n");
  // The ampersands do not form an entity and stay bare, while each angle bracket is escaped.
  EXPECT_EQ(md("<<<>>>&&&;"), "\\<\\<\\<\\>\\>\\>&&&;\n");
  // The length is given because the text contains a NUL, which would otherwise end it after "a".
  // The NUL is dropped, and the invalid byte 0xFF becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(md(std::string("a\0b\xff", 4)), "ab\xEF\xBF\xBD\n");
  // Called directly because md() takes a std::string, which cannot carry a null data pointer.
  EXPECT_EQ(rvl::md::htmlToMarkdown(std::string_view(), "").value_or("<error>"), "") << "a view without data";
}

// Formatting elements left open are rebuilt by the parser in every later paragraph: a few
// kilobytes can ask for gigabytes. Such pages fail early; an ordinary page far larger converts.
TEST(HtmlToMarkdown, RefusesPagesThatExplodeInTheParser) {
  // Variant 0 gives every <b> its own id. The HTML parser keeps at most three identical open
  // formatting elements for rebuilding, and different attributes get past that limit: 400 elements
  // in each of 10000 paragraphs make 4 million from about 44 KB of input. Variant 1 cycles through
  // b, i, u and s without attributes, so the limit does apply there, yet the page is expected to
  // be refused as well.
  for (int variant = 0; variant < 2; ++variant) {
    std::string html = "<p>";
    for (int i = 0; i < 400; ++i)
      html += variant == 0 ? "<b id=" + std::to_string(i) + ">" : std::string("<") + "bius"[i % 4] + ">";
    html += "</p>";
    // The paragraphs are left open, as each <p> ends the one before, and the text in each makes
    // the parser rebuild the formatting.
    for (int i = 0; i < 10000; ++i) html += "<p>x";
    auto r = rvl::md::htmlToMarkdown(html, kPage);
    // ASSERT, because error() below may be read only when the conversion failed.
    ASSERT_FALSE(r) << variant;
    EXPECT_EQ(r.error().message, rvl::text::kPageTooComplex);
  }
  std::string page;
  // Over 1 MiB, many times the size of the refused pages, so a limit on input size alone could not
  // pass both halves of this test. The formatting elements are all closed here; the open <li>,
  // <td> and <tr> are ended by the parser and carry nothing into the next row.
  while (page.size() < (1 << 20))
    page += "<div class=row><p>Some <b>bold</b>, <i>italic</i> and <a href=/x>linked</a> words.</p>"
            "<ul><li>one<li>two</ul><table><tr><td>a<td>b</table></div>\n";
  EXPECT_TRUE(rvl::md::htmlToMarkdown(page, kPage));
}

}  // namespace
