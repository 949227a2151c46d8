// The fast reader against the full HTML5 parser: wherever it does not decline, its tree must be
// the full parser's, node for node.
#include "md/nesting.h"
#include "md/well_formed_html.h"
#include "support/parse_tree_difference.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace rvl::md {
namespace {

// Declined (nullptr), or the difference from the full parser's tree ("" when none).
std::optional<std::string> compare(const std::string& html) {
  HtmlParseArena arena(size_t(64) << 20);
  GumboOutput* fast = parseWellFormedHtml(html, arena);
  if (!fast) return std::nullopt;
  GumboOutput* full = gumbo_parse(html.c_str());
  std::string d = test::parseTreeDifference(fast->document, full->document);
  if (d.empty() && fast->root != static_cast<const GumboNode*>(fast->document->v.document.children.data[0]))
    d = "root";
  gumbo_destroy_output(&kGumboDefaultOptions, full);
  return d;
}

std::string page(const std::string& body) {
  return "<!DOCTYPE html><html><head><title>T &amp; t</title></head><body>" + body + "</body></html>";
}

TEST(WellFormedHtml, PagesAsTheBrowserWritesThemReadAsTheFullParserReadsThem) {
  const std::vector<std::string> pages = {
      page("<nav><ul><li><a href=\"/a?x=1&amp;y=2\">A</a><ul><li><span>nested</span></li></ul></li>"
           "<li class=\"c\" id=\"i\">B&nbsp;&middot;&copy;&#8217;&#x41;&lt;&gt; caf\xc3\xa9</li></ul></nav>"
           "<main><h1>Title</h1><p>a <em>b <strong>c</strong></em> <code>x &lt; y</code><br>d</p>"
           "<pre>\nfirst line kept, the newline before it not\n  indented</pre><pre><code>\nkept</code></pre>"
           "<table><thead><tr><th>h</th></tr></thead><tbody>\n<tr><td>1</td></tr>\n</tbody></table>"
           "<table><tr><td>implied body</td><td>and row</td></tr></table><table><td>cell alone</td></table>"
           "<dl><dt>t</dt><dd>d <div>block in item</div></dd></dl><blockquote><p>q</p></blockquote>"
           "<figure><img src=\"i.png\" alt=\"\"><figcaption>cap</figcaption></figure><hr>"
           "<a href=\"#\"><div>a block in a link</div></a><my-widget data-x=\"1\"><p>custom</p></my-widget>"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 10 10\">"
           "<use xlink:href=\"#i\" xml:lang=\"en\"></use><title>icon</title><path d=\"M0 0\"></path><g><circle r=\"1\"/></g></svg>"
           "<math><mi>x</mi><mo>=</mo></math><iframe src=\"/ad\"></iframe><script>if (a < b && c) x();</script>"
           "<style>p > a { color: red }</style><!-- a comment --></main>"),
      page("<form action=\"/s\" data-rvl-form=\"0\"><label>Q <input name=\"q\" value=\"a &quot;b&quot;\"></label>"
           "<select name=\"s\"><optgroup label=\"g\"><option value=\"1\" selected=\"\">one</option></optgroup>"
           "<option>two</option></select><textarea name=\"t\">\n&lt;typed&gt; text</textarea>"
           "<button type=\"submit\">Go</button></form><ruby>\xe6\xbc\xa2<rt>kan</rt></ruby><p>end</p>"),
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>\n"
      "<script>var c = {a: 1};</script></head>\n<body>\n<p>text</p>\n</body>\n</html>\n",
  };
  for (const std::string& html : pages) {
    std::optional<std::string> d = compare(html);
    ASSERT_TRUE(d.has_value()) << "declined: " << html;
    EXPECT_EQ(*d, "") << html;
  }
}

TEST(WellFormedHtml, DeclinesWhatOnlyTheFullRulesReadRight) {
  const char* declined[] = {
      "<p>a<p>b",                                   // an end tag the rules imply
      "<p>a<div>b</div></p>",                       // a block closes the paragraph
      "<b><i>x</b></i>",                            // misnested formatting
      "<ul><li>a<li>b</ul>",                        // an item closes the one before
      "<a href=1>x<a href=2>y</a></a>",             // a link inside a link
      "<table><tr><td>a</td></tr>text</table>",     // text a table moves out
      "<table><div>x</div></table>",                // an element a table moves out
      "<table><tr><td>a</td></tr></table></p>",     // an end tag for nothing open
      "<select><div>x</div></select>",              // dropped inside a select
      "<h1>a<h2>b</h2></h1>",                       // a heading closes a heading
      "<svg><div>x</div></svg>",                    // HTML breaks out of a drawing
      "<script><!-- document.write('</script>') --></script>",
      "<p>&amp</p>",                                // a reference without its semicolon
      "<p>&check;</p>",                             // a name outside the common set
      "<p>&#128;</p>",                              // a number the rules remap
      "<p>a\r\nb</p>",                              // a carriage return
      "<p>\xff</p>",                                // not UTF-8
      "<p>\xc2\x91</p>",                            // a control character the parser replaces
      "<p a='1'b='2'>x</p>",                        // attributes not set apart
      "<pre>&#10;x</pre>",                          // a line break the pre might drop
      "<textarea>&#10;x</textarea>",
      "<template><p>x</p></template>",
      "<p><![CDATA[x]]></p>",
  };
  for (const char* body : declined) EXPECT_FALSE(compare(page(body)).has_value()) << body;
  // Nested beyond the bound the full parser is given a flattened page: the reader leaves it.
  auto nested = [](int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<div>";
    body += "deep";
    for (int i = 0; i < depth; ++i) body += "</div>";
    return page(body);
  };
  EXPECT_EQ(compare(nested(400)).value_or("declined"), "");
  EXPECT_FALSE(compare(nested(rvl::md::kMaxNesting)).has_value());
  for (const char* whole : {"<p>no html, head or body</p>", "<html><head></head><body>no doctype</body></html>",
                            "<!DOCTYPE html><html><head></head><p>no body start</p></html>",
                            "<!DOCTYPE html><html><head></head><body><p class=\"cut"}) {
    EXPECT_FALSE(compare(whole).has_value()) << whole;
  }
}

// Random documents from the pieces the browser's serializer writes, nested at random (so some are
// malformed on purpose): whatever the fast reader accepts, the full parser reads the same.
class RandomPage {
 public:
  explicit RandomPage(unsigned seed) : rng_(seed) {}

  std::string make() {
    std::string body;
    node(body, 0);
    return page(body);
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string text() {
    static const char* bits[] = {"word", " ", "\n", "&amp;", "&lt;", "&gt;", "&nbsp;", "&quot;", "&middot;",
                                 "&eacute;", "&#8217;", "&#x263A;", "caf\xc3\xa9", "\xe2\x80\x99", "a < b", "&",
                                 "  ", "x=1", "'", "\""};
    std::string s;
    for (size_t n = 1 + pick(4); n-- > 0;) s += bits[pick(std::size(bits))];
    return s;
  }

  std::string attributes() {
    static const char* attrs[] = {" class=\"c\"", " id=\"x\"", " href=\"/a?b=1&amp;c=2\"", " title=\"a &quot;q&quot;\"",
                                  " data-x=\"&lt;&gt;\"", " hidden=\"\"", " style=\"display: none\"", " CLASS=\"d\"",
                                  " alt=''", " width=10", " class=\"c\" class=\"dup\""};
    std::string s;
    for (size_t n = pick(3); n-- > 0;) s += attrs[pick(std::size(attrs))];
    return s;
  }

  void node(std::string& out, int depth) {
    static const char* containers[] = {"div", "p", "span", "a", "em", "strong", "b", "i", "code", "pre", "ul", "ol",
                                       "li", "dl", "dt", "dd", "h1", "h2", "h3", "blockquote", "section", "nav",
                                       "figure", "figcaption", "table", "thead", "tbody", "tr", "td", "th",
                                       "caption", "form", "button", "select", "option", "optgroup", "label",
                                       "small", "del", "sub", "sup", "my-el", "x-y", "svg", "g", "path", "math",
                                       "mi", "title", "textarea", "script", "style", "iframe", "center", "font",
                                       "ruby", "rt", "main", "header", "footer", "article", "aside", "details",
                                       "summary", "q", "abbr", "nobr", "u", "s"};
    static const char* voids[] = {"br", "hr", "img", "input", "wbr", "col", "source", "area"};
    for (size_t n = 1 + pick(depth < 5 ? 4 : 2); n-- > 0;) {
      size_t kind = pick(10);
      if (kind < 4 || depth >= 7) {
        out += text();
      } else if (kind == 4) {
        out += std::string("<") + voids[pick(std::size(voids))] + attributes() + ">";
      } else if (kind == 5) {
        out += "<!--c-->";
      } else {
        std::string tag = containers[pick(std::size(containers))];
        out += "<" + tag + attributes() + ">";
        if (pick(3) == 0) out += "\n";
        node(out, depth + 1);
        if (pick(40) != 0) out += "</" + tag + ">";  // now and then left open
      }
    }
  }

  std::mt19937 rng_;
};

TEST(WellFormedHtml, RandomPagesItAcceptsReadAsTheFullParserReadsThem) {
  int accepted = 0;
  for (unsigned seed = 1; seed <= 5000; ++seed) {
    std::string html = RandomPage(seed).make();
    std::optional<std::string> d = compare(html);
    if (!d) continue;
    ++accepted;
    ASSERT_EQ(*d, "") << "seed " << seed << ": " << html;
  }
  // The comparison means something only if the reader takes a fair share of them.
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace rvl::md
