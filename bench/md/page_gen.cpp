/*
 * Builds a synthetic HTML page of a requested size from a small pseudo-random generator. makePage
 * seeds the generator from the size, writes a fixed head and menu, then appends sections until the
 * page is long enough and closes it. Each section draws its heading, paragraphs and one special
 * block from the same generator, and everything is appended to one string. The generator's state
 * runs through the whole page, so adding, removing or reordering a draw changes all that follows
 * it.
 */
#include "page_gen.h"

#include <cstdint>
#include <string_view>

namespace rvl::bench {
namespace {

// An xorshift generator with helpers that append random text and markup to a string. The seed must
// not be zero, because shifts and XORs would then give zero for ever.
class Gen {
 public:
  explicit Gen(uint64_t seed) : s_(seed) {}
  uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return static_cast<uint32_t>(s_);
  }
  // Gives 0 to n - 1; n must not be zero.
  size_t below(size_t n) { return next() % n; }
  std::string_view word() {
    static constexpr std::string_view kWords[] = {
        "the", "proxy", "renders", "pages", "for", "old", "browsers", "with", "simple", "markup",
        "and", "small", "images", "that", "load", "quickly", "over", "slow", "links", "while",
        "keeping", "headings", "lists", "tables", "code", "quotes", "intact", "naïve", "café",
        "3.5", "million", "users", "*stars*", "a_b", "[note]", "x<y", "R&D", "50%", "e.g.", "C#"};
    return kWords[below(std::size(kWords))];
  }
  // Puts spaces between words but none before the first, so callers add their own. Escapes < and &
  // to keep the text from being read as markup: "x<y" becomes "x&lt;y". The bytes of UTF-8 letters
  // pass through unchanged.
  void words(std::string& out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (i) out += ' ';
      std::string_view w = word();
      for (char c : w) {
        if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else out += c;
      }
    }
  }
  void sentence(std::string& out) {
    // 6 to 19 items, each a plain word or a piece of inline markup.
    size_t n = 6 + below(14);
    for (size_t i = 0; i < n; ++i) {
      out += ' ';
      // Five of the 14 values give markup and the other nine a plain word.
      switch (below(14)) {
        case 0:
          out += "<a href=\"/articles/" + std::to_string(below(5000)) + ".html?ref=nav&amp;p=" +
                 std::to_string(below(9)) + "\">";
          words(out, 1 + below(3));
          out += "</a>";
          break;
        case 1: out += "<em>"; words(out, 1 + below(2)); out += "</em>"; break;
        case 2: out += "<strong>"; words(out, 1 + below(2)); out += "</strong>"; break;
        case 3: out += "<code>x_" + std::to_string(below(100)) + "()</code>"; break;
        case 4: out += "<span class=\"hl\">"; words(out, 2); out += "</span>"; break;
        default: words(out, 1);
      }
    }
    out += '.';
  }
  void paragraph(std::string& out) {
    out += "<p>";
    // The count, 1 to 4, is drawn once in the initialiser; in the condition it would be drawn
    // again on every turn.
    for (size_t i = 0, n = 1 + below(4); i < n; ++i) sentence(out);
    out += "</p>\n";
  }

 private:
  uint64_t s_;
};

void section(Gen& g, std::string& out, size_t index) {
  out += "<section class=\"post\" id=\"s" + std::to_string(index) + "\"><div class=\"wrap\"><div class=\"inner\">\n";
  out += "<h2>";
  g.words(out, 3 + g.below(5));
  out += "</h2>\n";
  for (size_t i = 0, n = 2 + g.below(3); i < n; ++i) g.paragraph(out);
  // Values 0 to 4 each have a block of their own, so the default stands for 5 alone: a script and
  // an advert frame.
  switch (g.below(6)) {
    case 0: {
      out += "<ul>\n";
      for (size_t i = 0, n = 3 + g.below(5); i < n; ++i) {
        out += "<li>";
        g.sentence(out);
        // About one item in three holds a nested list with a checkbox.
        if (g.below(3) == 0) {
          out += "<ol><li>";
          g.words(out, 4);
          out += "</li><li><input type=\"checkbox\" checked> ";
          g.words(out, 3);
          out += "</li></ol>";
        }
        out += "</li>\n";
      }
      out += "</ul>\n";
      break;
    }
    case 1: {
      out += "<table class=\"data\"><thead><tr><th>Name</th><th>Value</th><th>Note</th></tr></thead><tbody>\n";
      for (size_t i = 0, n = 4 + g.below(8); i < n; ++i) {
        out += "<tr><td>";
        g.words(out, 2);
        out += "</td><td>" + std::to_string(g.below(100000)) + "</td><td>";
        g.words(out, 3 + g.below(4));
        out += "</td></tr>\n";
      }
      out += "</tbody></table>\n";
      break;
    }
    case 2:
      // This text does not go through words(), so its < is escaped by hand. The doubled backslash
      // leaves a literal \n inside the printf string.
      out += "<pre><code class=\"language-cpp\">int main() {\n  for (int i = 0; i &lt; 10; ++i)\n"
             "    printf(\"%d\\n\", i * 2);\n  return 0;\n}\n</code></pre>\n";
      break;
    case 3:
      out += "<blockquote><p>";
      g.sentence(out);
      out += "</p><p>";
      g.sentence(out);
      out += "</p></blockquote>\n";
      break;
    case 4:
      out += "<figure><img src=\"img/photo" + std::to_string(g.below(500)) +
             ".jpg\" alt=\"A photo\" width=\"640\" height=\"480\"><figcaption>";
      g.words(out, 5);
      out += "</figcaption></figure>\n";
      break;
    default:
      out += "<script>window.dataLayer.push({event: 'view', id: " + std::to_string(index) +
             "});</script>\n<div class=\"ad\"><iframe src=\"/ad\"></iframe></div>\n";
  }
  // Each section ends with this line, whichever block came before, and then closes the two divs
  // and the section opened at the top.
  out += "<p class=\"meta\"><small>Posted by <a href=\"/u/" + std::to_string(g.below(999)) +
         "\">user</a> &middot; <del>old</del> <b>new</b></small><br>Tags: ";
  g.words(out, 3);
  out += "</p>\n</div></div></section>\n";
}

}  // namespace

std::string makePage(size_t bytes) {
  Gen g(0x9E3779B97F4A7C15ull ^ bytes);
  std::string out;
  // Room beyond the target for the last section and the footer, so that the string seldom has to
  // be reallocated.
  out.reserve(bytes + 4096);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Benchmark page</title>\n"
      "<style>body{font:16px sans-serif}.post{margin:1em}</style>\n"
      "<script>var config = {a: 1, b: [1,2,3]};</script></head>\n<body>\n"
      "<nav><ul class=\"menu\"><li><a href=\"/\">Home</a></li><li><a href=\"/news\">News</a></li>"
      "<li><a href=\"/about\">About</a></li></ul></nav>\n<main>\n<h1>Benchmark page</h1>\n";
  // The size is checked before each section and a section is never cut short, so the page usually
  // ends somewhat over the target.
  for (size_t i = 0; out.size() < bytes; ++i) section(g, out, i);
  out += "</main>\n<footer><p>&copy; nobody</p></footer>\n</body></html>\n";
  return out;
}

}  // namespace rvl::bench
