#include "rvl/ui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rvl/config.h"
#include "support/recording_writer.h"

namespace rvl {
namespace {

class UiPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = loadUiTemplate(rvlTemplate("no-such-file.html"));
    ASSERT_TRUE(loaded) << loaded.error().message;
  }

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
}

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
    writer = {};
    std::string p = page(c.mode, c.type);
    SCOPED_TRACE(std::string(c.mode) + "/" + c.type);
    EXPECT_EQ(has(p, "NAME=\"Fn\" VALUE=\"Bk\""), c.ismap);
    EXPECT_EQ(has(p, "W <INPUT TYPE=\"TEXT\" NAME=\"w\" VALUE=\"1152\" SIZE=\"4\">"), c.ismap);
    EXPECT_EQ(has(p, "H <INPUT TYPE=\"TEXT\" NAME=\"h\" VALUE=\"600\" SIZE=\"4\">"), c.ismap);
    EXPECT_EQ(has(p, "<SELECT NAME=\"z\">"), c.ismap);
    EXPECT_EQ(has(p, "NAME=\"k\""), c.ismap);
    EXPECT_EQ(has(p, "VALUE=\"Rt\""), c.ismap);
    EXPECT_EQ(has(p, "<!--\n<INPUT TYPE=\"SUBMIT\" NAME=\"Fn\" VALUE=\"All\">"), c.ismap);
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
  std::string p = page("ismap", "zif", 1.05);
  EXPECT_FALSE(has(p, "SELECTED>1.0 x"));
  EXPECT_FALSE(has(p, "SELECTED>1.1 x"));
  EXPECT_TRUE(has(p, "&z=1.1&c=216&t=zif\">Ruvelo 4.9.3</A> |"));
}

TEST_F(UiPage, PictureAndEscaping) {
  std::string bare = page("ismap", "zif");
  EXPECT_FALSE(has(bare, "<IMG"));
  EXPECT_FALSE(has(bare, "ISMAP>"));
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
  EXPECT_TRUE(has(p,
                  "<A HREF=\"/map/abc.map\"><IMG SRC=\"/img/abc.gif\" BORDER=\"0\" WIDTH=\"1152\" "
                  "HEIGHT=\"600\" ALT=\"Url: http://a.test/?q=&#34;&lt;x&gt;&#34;, Size: 120 KB "
                  "PageHeight: 2400 PX\" ISMAP></A>\n<P>"));
  EXPECT_TRUE(has(p, "<P>markup</P>"));
  EXPECT_TRUE(has(p, "<A HREF=\"/\">Page Height: 2400 PX</A> |\n<A HREF=\"/\">Img Size: 120 KB</A>"));
}

TEST(UiTemplate, FileReplacesBuiltInPage) {
  auto dir = std::filesystem::temp_directory_path() / "rvl_ui_test";
  std::filesystem::create_directories(dir);
  auto file = dir / "mine.html";
  std::ofstream(file) << "<P>{{ URL }}</P>";
  EXPECT_EQ(rvlTemplate(file.string()), "<P>{{ URL }}</P>");
  // A missing file and a folder both fall back to the built-in page.
  for (const auto& unusable : {dir / "missing.html", dir}) {
    EXPECT_NE(rvlTemplate(unusable.string()).find("<FORM ACTION=\"/\""), std::string::npos)
        << unusable;
  }
  std::filesystem::remove_all(dir);
}

TEST(UiTemplate, ExecutionErrorIsAppended) {
  ASSERT_TRUE(loadUiTemplate("before {{ Nope }} after"));
  testing::RecordingWriter w;
  RvlReq req;
  req.w = &w;
  printUI(req, {});
  EXPECT_EQ(w.body, "before Error: template: rvl.html:1: no field \"Nope\"");
  ASSERT_TRUE(loadUiTemplate(rvlTemplate("no-such-file.html")));
}

}  // namespace
}  // namespace rvl
