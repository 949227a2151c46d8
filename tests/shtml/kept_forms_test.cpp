#include "shtml/kept_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "md/html_to_markdown.h"
#include "shtml/markdown_render.h"

namespace rvl::shtml {
namespace {

// A form's start and end take the place of their paragraphs; a field stands where its token
// stood; a word that merely begins like a token, or names a piece that does not exist, stays.
TEST(KeptForms, TokensBecomeTheirHtml) {
  md::FormPieces forms;
  forms.nonce = "RvlFormAbcx";
  md::FormPiece open;
  open.kind = md::FormPiece::Kind::Open;
  open.form = 2;
  open.post = true;
  md::FormPiece field;
  field.html = "<INPUT TYPE=\"text\" NAME=\"ff0\">";
  md::FormPiece close;
  close.kind = md::FormPiece::Kind::Close;
  close.fields = "0";
  forms.pieces = {open, field, close};
  const FormTarget target{"http://site/a?b=\"c\"", "gif", 200};

  std::string html = placeForms(
      "<p>RvlFormAbcx0z</p>\n<p>Name: RvlFormAbcx1z RvlFormAbcx RvlFormAbcx9z</p>\n<p>RvlFormAbcx2z</p>\n", forms, target);
  EXPECT_EQ(html,
            "<FORM ACTION=\"/\" METHOD=\"POST\"><INPUT TYPE=\"hidden\" NAME=\"m\" VALUE=\"html\">"
            "<INPUT TYPE=\"hidden\" NAME=\"t\" VALUE=\"gif\"><INPUT TYPE=\"hidden\" NAME=\"s\" VALUE=\"200\">"
            "<INPUT TYPE=\"hidden\" NAME=\"url\" VALUE=\"http://site/a?b=&#34;c&#34;\">"
            "<INPUT TYPE=\"hidden\" NAME=\"rvlform\" VALUE=\"2\">\n"
            "<p>Name: <INPUT TYPE=\"text\" NAME=\"ff0\"> RvlFormAbcx RvlFormAbcx9z</p>\n"
            "<INPUT TYPE=\"hidden\" NAME=\"rvlfields\" VALUE=\"0\"><INPUT TYPE=\"submit\" VALUE=\"Submit\"></FORM>\n");
}

// A field written right before or after text that the renderer links by itself must not be taken
// into the link: it stands once, in text, after whatever comes before it.
TEST(KeptForms, AFieldIsNeverTakenIntoALink) {
  const struct {
    const char* before;  // the page's markup before the field
    const char* text;    // the text the answer shows right before the field
    const char* after = "";  // the page's markup after it
  } cases[] = {
      {"<span>Email: me@example.</span>", "me@example."},
      {"me@example.com", "me@example.com"},
      {"<b>a.b+c_d@example.</b>", "a.b+c_d@example."},
      {"mailto:me@example.", "me@example."},
      {"http://x.example/a", "http://x.example/a"},
      {"<i>www.x.example</i>", "www.x.example"},
      {"12 Main St.", "12 Main St."},
      {"x.example/", "x.example/"},
      {"<b>bold</b>", "bold"},
      {"*_~", "*_~"},
      {"@handle", "@handle"},
      {"", "", "a_b@x.example"},
      {"me", "me", "@x.example"},
  };
  for (const auto& c : cases) {
    std::string page = std::string("<form data-rvl-form=\"0\">") + c.before +
                       "<input data-rvl-field=\"0\" name=\"tld\" value=\"com\">" + c.after + "</form>";
    md::FormPieces forms;
    forms.nonce = "RvlFormAbcx";
    auto markdown = md::htmlToMarkdown(page, "http://site.test/", &forms);
    ASSERT_TRUE(markdown) << c.before;
    AstTransformer t{"gif", 200, 0, 0, [](auto...) -> Result<std::int64_t> { return 1; }};
    auto html = renderMarkdown(*markdown, t);
    ASSERT_TRUE(html) << c.before;
    std::string out = placeForms(*html, forms, {"http://site.test/", "gif", 200});
    const std::string field = "<INPUT TYPE=\"text\" NAME=\"ff0\" VALUE=\"com\" SIZE=\"20\">";
    std::size_t at = out.find(field);
    ASSERT_NE(at, std::string::npos) << c.before << "\n" << out;
    EXPECT_EQ(out.find(field, at + 1), std::string::npos) << c.before << "\n" << out;
    EXPECT_EQ(out.find("RvlForm"), std::string::npos) << c.before << "\n" << out;
    // Every link before the field is closed before it, and the text right before it is the page's.
    std::string head = out.substr(0, at), text;
    EXPECT_LT(head.rfind('<'), head.rfind('>')) << c.before << "\n" << out;
    auto count = [&](std::string_view what) {
      std::size_t n = 0;
      for (std::size_t i = head.find(what); i != std::string::npos; i = head.find(what, i + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("<a "), count("</a>")) << c.before << "\n" << out;
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (head[i] == '<') i = head.find('>', i);
      else text += head[i];
    }
    if (text.ends_with(' ')) text.pop_back();
    EXPECT_THAT(text, ::testing::EndsWith(c.text)) << c.before << "\n" << out;
  }
}

// Placement itself replaces only tokens that stand in text: one inside a tag stays as it is.
TEST(KeptForms, ATokenInsideATagStays) {
  md::FormPieces forms;
  forms.nonce = "RvlFormAbcx";
  md::FormPiece field;
  field.html = "<INPUT NAME=\"ff0\">";
  forms.pieces = {field};
  EXPECT_EQ(placeForms("<p><a href=\"/?u=RvlFormAbcx0z\" title=\"RvlFormAbcx0z\">RvlFormAbcx0z</a></p>", forms, {}),
            "<p><a href=\"/?u=RvlFormAbcx0z\" title=\"RvlFormAbcx0z\"><INPUT NAME=\"ff0\"></a></p>");
}

// For a browser that sends forms straight to the site: the page's own names and values, hidden
// tokens included, to the plain address of the form's action, by the site's own method; a form
// that no address of the web takes is left out, its text kept.
TEST(KeptForms, SiteNamesGoStraightToTheSite) {
  std::string page =
      "<form data-rvl-form=\"0\" data-rvl-action=\"https://site.test/find?old=1#top\">"
      "<input data-rvl-field=\"0\" name=\"q\" value=\"a&quot;b\"><input data-rvl-field=\"1\" type=\"hidden\" "
      "name=\"token\" value=\"T0K\"><input data-rvl-field=\"2\" type=\"password\" name=\"pin\">"
      "<select data-rvl-field=\"3\" name=\"lang\"><option value=\"en\">English<option selected>Deutsch</select>"
      "<input data-rvl-field=\"4\" type=\"checkbox\" name=\"all\" checked><input data-rvl-field=\"5\" "
      "type=\"radio\" name=\"r\" value=\"b\"><button data-rvl-field=\"6\" name=\"go\" value=\"now\">Go</button></form>"
      "<form data-rvl-form=\"1\" method=\"post\" data-rvl-action=\"http://site.test/login\"><textarea "
      "data-rvl-field=\"0\" name=\"note\">hi</textarea><input data-rvl-field=\"1\" type=\"image\" name=\"map\" alt=\"Send\"></form>"
      "<form data-rvl-form=\"2\" data-rvl-action=\"javascript:go()\">Script form<input data-rvl-field=\"0\" name=\"x\"></form>";
  md::FormPieces forms;
  forms.nonce = "RvlFormAbcx";
  forms.siteNames = true;
  auto markdown = md::htmlToMarkdown(page, "https://site.test/page.html", &forms);
  ASSERT_TRUE(markdown);
  AstTransformer t{"gif", 200, 0, 0, [](auto...) -> Result<std::int64_t> { return 1; }};
  auto html = renderMarkdown(*markdown, t);
  ASSERT_TRUE(html);
  std::string out = placeForms(*html, forms, {});
  for (const char* expected : {
           "<FORM ACTION=\"http://site.test/find\" METHOD=\"GET\">",
           "<INPUT TYPE=\"text\" NAME=\"q\" VALUE=\"a&#34;b\" SIZE=\"20\">",
           "<INPUT TYPE=\"hidden\" NAME=\"token\" VALUE=\"T0K\">",
           "<INPUT TYPE=\"password\" NAME=\"pin\" SIZE=\"20\">",
           "<SELECT NAME=\"lang\"><OPTION VALUE=\"en\">English<OPTION VALUE=\"Deutsch\" SELECTED>Deutsch</SELECT>",
           "<INPUT TYPE=\"checkbox\" NAME=\"all\" VALUE=\"on\" CHECKED>",
           "<INPUT TYPE=\"radio\" NAME=\"r\" VALUE=\"b\">",
           "<INPUT TYPE=\"submit\" NAME=\"go\" VALUE=\"now\">",
           "<FORM ACTION=\"http://site.test/login\" METHOD=\"POST\">",
           "<TEXTAREA NAME=\"note\" ROWS=\"4\" COLS=\"40\">hi</TEXTAREA><INPUT TYPE=\"submit\" VALUE=\"Send\">",
           "Script form",
       }) {
    EXPECT_THAT(out, ::testing::HasSubstr(expected)) << out;
  }
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("rvl"))) << out;
  EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("NAME=\"x\""))) << out;
}

}  // namespace
}  // namespace rvl::shtml
