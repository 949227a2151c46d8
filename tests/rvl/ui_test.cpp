/*
 * Feeds hand-filled requests to printUI and checks the headers and HTML that a recording writer
 * collects, by substring and, for old-browser syntax, by regular expressions. The loaded template
 * outlives a single test: the fixture loads the built-in page once before its first test, so a
 * test that loads another has to load the built-in one again. The writer appends to its body, so a
 * test that prints several pages clears it in between.
 */
#include "rvl/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "rvl/config.h"
#include "support/recording_writer.h"

namespace rvl {
namespace {

class UiPage : public ::testing::Test {
 protected:
  // Runs once for the whole suite, not per test. The file name is meant to match nothing, which
  // makes rvlTemplate fall back to the built-in page.
  static void SetUpTestSuite() {
    auto loaded = loadUiTemplate(rvlTemplate("no-such-file.html"));
    ASSERT_TRUE(loaded) << loaded.error().message;
  }

  // Returns everything written so far, not just the newest page, so a second call needs a cleared
  // writer. The quotes and angle brackets in the address make each page printed here depend on
  // escaping.
  std::string page(std::string mode, std::string type, double zoom = 1.0, UiParams params = {}) {
    RvlReq req;
    req.url = "http://a.test/?q=\"<x>\"";
    req.rvlMode = std::move(mode);
    req.imgType = std::move(type);
    req.width = 1152;
    req.height = 600;
    req.zoom = zoom;
    req.nColors = 216;
    req.jQual = 75;
    req.maxSize = 200;
    req.w = &writer;
    printUI(req, params);
    return writer.body;
  }

  static bool has(const std::string& page, std::string_view part) {
    return page.find(part) != std::string::npos;
  }

  // GoogleTest builds a new fixture object for each test, so this starts empty every time; only
  // repeated pages within one test need a reset.
  testing::RecordingWriter writer;
};

TEST_F(UiPage, HeadersAndEmptyBackground) {
  std::string p = page("ismap", "zif");
  EXPECT_EQ(writer.headers["Cache-Control"], "max-age=0");
  EXPECT_EQ(writer.headers["Expires"], "-1");
  EXPECT_EQ(writer.headers["Pragma"], "no-cache");
  EXPECT_EQ(writer.headers["Content-Type"], "text/html");
  EXPECT_TRUE(has(p, "<BODY BGCOLOR=\"#FFFFFF\">"));
  EXPECT_TRUE(has(p, "<FORM ACTION=\"/\" METHOD=\"POST\">"));
  // Browsers that know UTF-8 then post the form in it; the others send their own charset.
  EXPECT_TRUE(has(p, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"));
}

// Each row says which groups of controls its mode and type bring out: the colour list goes with
// gif, the quality field with jpg. The last row shows that the mode is compared with its case:
// "HTML" matches neither mode, so no mode section appears and no mode is preselected.
TEST_F(UiPage, SectionsPerModeAndType) {
  struct Case {
    const char* mode;
    const char* type;
    bool ismap, html, colors, quality;
  } cases[] = {
      {"ismap", "zif", true, false, false, false},
      {"ismap", "gif", true, false, true, false},
      {"ismap", "jpg", true, false, false, true},
      {"html", "png", false, true, false, false},
      {"html", "gif", false, true, true, false},
      {"HTML", "zif", false, false, false, false},
  };
  for (const auto& c : cases) {
    // Without this, controls from an earlier row would still be found in the body, and the
    // recorder would ignore new headers once a body had been written.
    writer = {};
    std::string p = page(c.mode, c.type);
    SCOPED_TRACE(std::string(c.mode) + "/" + c.type);
    EXPECT_EQ(has(p, "NAME=\"Fn\" VALUE=\"Bk\""), c.ismap);
    EXPECT_EQ(has(p, "W <INPUT TYPE=\"TEXT\" NAME=\"w\" VALUE=\"1152\" SIZE=\"4\">"), c.ismap);
    EXPECT_EQ(has(p, "H <INPUT TYPE=\"TEXT\" NAME=\"h\" VALUE=\"600\" SIZE=\"4\">"), c.ismap);
    EXPECT_EQ(has(p, "<SELECT NAME=\"z\">"), c.ismap);
    EXPECT_EQ(has(p, "NAME=\"k\""), c.ismap);
    EXPECT_EQ(has(p, "VALUE=\"Rt\""), c.ismap);
    EXPECT_EQ(has(p, "<!-- Fn also acts on All (select all) and on the arrows ^ v &lt; &gt;"), c.ismap);
    EXPECT_EQ(has(p, "Page Height: "), c.ismap);
    EXPECT_EQ(has(p, "S <INPUT TYPE=\"TEXT\" NAME=\"s\" VALUE=\"200\" SIZE=\"4\">"), c.html);
    EXPECT_EQ(has(p, "<SELECT NAME=\"c\">"), c.colors);
    EXPECT_EQ(has(p, "NAME=\"q\" VALUE=\"75\" SIZE=\"2\">%"), c.quality);
    EXPECT_TRUE(has(p, "<SELECT NAME=\"m\">"));
    EXPECT_TRUE(has(p, "<SELECT NAME=\"t\">"));
    EXPECT_TRUE(has(p, std::string("<OPTION VALUE=\"") + c.type + "\" SELECTED>"));
    EXPECT_EQ(has(p, " SELECTED>ISMAP"), c.ismap);
    EXPECT_EQ(has(p, " SELECTED>HTML"), c.html);
    EXPECT_EQ(has(p, "<A HREF=\"/shutdown/\">Shutdown RVL</A> |"), true);
  }
}

TEST_F(UiPage, ZoomPreselection) {
  EXPECT_TRUE(has(page("ismap", "zif", 1.0), "<OPTION VALUE=\"1.0\" SELECTED>1.0 x</OPTION>"));
  writer = {};
  // 1.05 equals no entry of the list, so neither neighbour is preselected. The link still carries
  // a zoom with one decimal, where 1.05 comes out as 1.1.
  std::string p = page("ismap", "zif", 1.05);
  EXPECT_FALSE(has(p, "SELECTED>1.0 x"));
  EXPECT_FALSE(has(p, "SELECTED>1.1 x"));
  EXPECT_TRUE(has(p, "&amp;z=1.1&amp;c=216&amp;t=zif\">Ruvelo 4.9.3</A> |"));
}

TEST_F(UiPage, PictureAndEscaping) {
  // With no picture address in the parameters the image input is left out entirely, while the page
  // address is escaped in both the title and the form field.
  std::string bare = page("ismap", "zif");
  EXPECT_FALSE(has(bare, "TYPE=\"IMAGE\""));
  EXPECT_TRUE(has(bare, "<TITLE>RVL http://a.test/?q=&#34;&lt;x&gt;&#34;</TITLE>"));
  EXPECT_TRUE(has(bare, "NAME=\"url\" VALUE=\"http://a.test/?q=&#34;&lt;x&gt;&#34;\""));

  writer = {};
  UiParams params;
  params.pageHeight = "2400 PX";
  params.imgSize = "120 KB";
  params.imgURL = "/img/abc.gif";
  params.mapURL = "/map/abc.map";
  params.imgWidth = 1152;
  params.imgHeight = 600;
  params.text = "<P>markup</P>";
  params.bgColor = "#C0C0C0";
  std::string p = page("ismap", "zif", 1.0, params);
  EXPECT_TRUE(has(p, "<BODY BGCOLOR=\"#C0C0C0\">"));
  // The picture is an image input inside the form, named after its map.
  auto input = p.find("<INPUT TYPE=\"IMAGE\" NAME=\"/map/abc.map\" SRC=\"/img/abc.gif\" "
                      "WIDTH=\"1152\" HEIGHT=\"600\" ALT=\"Url: http://a.test/?q=&#34;&lt;x&gt;&#34;, Size: 120 KB "
                      "PageHeight: 2400 PX\">");
  // A missing input also fails here, since find then returns npos, the largest value, which cannot
  // be less than the position of the form's end.
  EXPECT_LT(input, p.find("</FORM>"));
  // The text parameter is inserted as markup, unlike the address, which is escaped.
  EXPECT_TRUE(has(p, "<P>markup</P>"));
  EXPECT_TRUE(has(p, "<A HREF=\"/\">Page Height: 2400 PX</A> |\n<A HREF=\"/\">Img Size: 120 KB</A>"));
}

// The built-in page is read by the oldest browsers: HTML 3.2 elements and attributes, ASCII,
// entities that HTML 2.0 knows, and comments without ">" or "--" inside (old parsers end a
// comment at the first ">").
TEST_F(UiPage, OldParsersReadEveryVariant) {
  // HTML 3.2's attributes of each element used. A few later ones stay, which older parsers skip:
  // DISABLED on the options that name a list, and on the picture ALT for text browsers and its
  // WIDTH and HEIGHT.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"HTML", {}}, {"HEAD", {}}, {"TITLE", {}}, {"META", {"HTTP-EQUIV", "NAME", "CONTENT"}}, {"BR", {"CLEAR"}}, {"P", {"ALIGN"}},
      {"BODY", {"BGCOLOR", "TEXT", "LINK", "VLINK", "ALINK", "BACKGROUND"}},
      {"FORM", {"ACTION", "METHOD", "ENCTYPE"}},
      {"INPUT", {"TYPE", "NAME", "VALUE", "CHECKED", "SIZE", "MAXLENGTH", "SRC", "ALIGN", "ALT", "WIDTH", "HEIGHT"}},
      {"SELECT", {"NAME", "SIZE", "MULTIPLE"}}, {"OPTION", {"SELECTED", "VALUE", "DISABLED"}},
      {"A", {"HREF", "NAME", "REL", "REV", "TITLE"}}, {"FONT", {"SIZE", "COLOR"}}};
  // Values must be in double quotes and free of angle brackets. A tag written otherwise does not
  // match, so its "<" survives the removal further down and fails the test there. Names match in
  // either case here, but the lookup in the table accepts capitals only.
  const std::regex tag(R"(<(/?)([A-Za-z0-9]+)((?:\s+[A-Za-z-]+(?:="[^"<>]*")?)*)\s*>)");
  const std::regex attribute(R"(([A-Za-z-]+)(?:="[^"]*")?)");
  const std::regex entity(R"(&(amp|lt|gt|quot|#[0-9]+);)");

  UiParams picture;
  picture.imgURL = "/img/abc.gif";
  picture.mapURL = "/map/abc.map";
  picture.text = "<P>x</P>";
  // The braced list needs elements of one type, hence the explicit UiParams{} for the variant
  // without a picture. Together the variants cover the gif colours, the jpg quality and the html
  // fields.
  for (const auto& [mode, type, params] :
       {std::tuple{"ismap", "gif", picture}, std::tuple{"ismap", "jpg", UiParams{}},
        std::tuple{"html", "zif", picture}}) {
    writer = {};
    std::string p = page(mode, type, 1.0, params);
    SCOPED_TRACE(std::string(mode) + "/" + type);
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
    // and pass the comparison.
    for (unsigned char c : p) ASSERT_LT(c, 0x80);

    std::string rest = p;
    // Comments are checked and cut out first, so that their text is not read as tags. For "<!-- a
    // -->" at 0 the end is found at 7, the inside is the 3 characters from 4, and 10 characters
    // are erased. Each round removes one comment, so the search can restart from the beginning.
    for (auto at = rest.find("<!--"); at != std::string::npos; at = rest.find("<!--")) {
      auto end = rest.find("-->", at + 4);
      ASSERT_NE(end, std::string::npos);
      std::string inside = rest.substr(at + 4, end - at - 4);
      EXPECT_EQ(inside.find('>'), std::string::npos) << inside;
      EXPECT_EQ(inside.find("--"), std::string::npos) << inside;
      rest.erase(at, end + 3 - at);
    }
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), tag); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[2];
      // Stops the test before at(name) below could throw for an unknown element. End tags pass
      // through the same check, as the slash is captured separately.
      ASSERT_TRUE(allowed.contains(name)) << name;
      // A named string is needed because the regex iterators keep pointing into it during the
      // loop.
      const std::string attrs = (*it)[3];
      for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); a != std::sregex_iterator(); ++a)
        EXPECT_TRUE(allowed.at(name).contains((*a)[1])) << name << " " << (*a)[1];
    }
    // Every '<' opens a tag that was read above, and every '&' is a known reference.
    EXPECT_EQ(std::regex_replace(rest, tag, "").find('<'), std::string::npos);
    EXPECT_EQ(std::regex_replace(rest, entity, "").find('&'), std::string::npos);
  }
}

TEST_F(UiPage, InProxyFormEveryOwnAddressNamesTheProxy) {
  // Filled by hand because page() sets no http::Request, and the proxy form and local address are
  // read from there.
  http::Request r;
  r.proxyForm = true;
  r.localAddr = "192.168.1.5:8080";
  RvlReq req;
  req.url = "http://a.test/";
  req.rvlMode = "ismap";
  req.imgType = "zif";
  req.zoom = 1.0;
  req.w = &writer;
  req.r = &r;
  UiParams params;
  params.imgURL = "/img/abc.gif";
  params.mapURL = "/map/abc.map";
  printUI(req, params);
  const std::string& p = writer.body;
  EXPECT_TRUE(has(p, "<FORM ACTION=\"http://192.168.1.5:8080/\" METHOD=\"POST\">")) << p;
  // The map stays a form field's name, which the click brings back as it was.
  EXPECT_TRUE(has(p, "NAME=\"/map/abc.map\" SRC=\"http://192.168.1.5:8080/img/abc.gif\"")) << p;
  std::smatch m;
  // The match refers to positions in rest, so the body reads it before the step replaces rest with
  // what follows the match.
  for (std::string rest = p; std::regex_search(rest, m, std::regex("HREF=\"([^\"]*)\"")); rest = m.suffix()) {
    EXPECT_TRUE(m[1].str().starts_with("http://192.168.1.5:8080/")) << m[1];
  }
}

TEST(UiTemplate, FileReplacesBuiltInPage) {
  auto dir = std::filesystem::temp_directory_path() / "rvl_ui_test";
  std::filesystem::create_directories(dir);
  auto file = dir / "mine.html";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read back.
  std::ofstream(file) << "<P>{{ URL }}</P>";
  EXPECT_EQ(rvlTemplate(file.string()), "<P>{{ URL }}</P>");
  // A missing file and a folder both fall back to the built-in page.
  for (const auto& unusable : {dir / "missing.html", dir}) {
    // The unexpanded "{{ Base }}" marks the built-in page, and shows that rvlTemplate returns
    // template source, not a finished page.
    EXPECT_NE(rvlTemplate(unusable.string()).find("<FORM ACTION=\"{{ Base }}/\""), std::string::npos)
        << unusable;
  }
  std::filesystem::remove_all(dir);
}

TEST(UiTemplate, ExecutionErrorIsAppended) {
  // Loading succeeds although the field is unknown, because that is noticed only when the page is
  // printed. By then "before " is already written, so the error follows it and " after" never
  // appears.
  ASSERT_TRUE(loadUiTemplate("before {{ Nope }} after"));
  testing::RecordingWriter w;
  RvlReq req;
  req.w = &w;
  printUI(req, {});
  EXPECT_EQ(w.body, "before Error: template: rvl.html:1: no field \"Nope\"");
  // Puts the built-in page back for tests that run later in this process, as the fixture will not
  // reload it between its own tests.
  ASSERT_TRUE(loadUiTemplate(rvlTemplate("no-such-file.html")));
}

}  // namespace
}  // namespace rvl
