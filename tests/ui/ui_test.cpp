#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include "access/owner.h"
#include "config/config.h"
#include "http/query.h"
#include "support/recording_writer.h"

namespace rvl {
namespace {

class UiPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = loadUiTemplate(rvlTemplate("no-such-file.html"));
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(setAdminNetworks(kDefaultAdmin));
  }

  std::string page(std::string mode, std::string type, double zoom = 1.0, UiParams params = {},
                   std::string userAgent = "") {
    request = {};
    request.remoteAddr = "127.0.0.1:40000";  // the owner
    if (!userAgent.empty()) request.headers = {{"User-Agent", userAgent}};
    RvlReq req;
    req.r = &request;
    req.url = "http://a.test/?q=\"<x>\"";
    req.rvlMode = std::move(mode);
    req.imgType = std::move(type);
    req.width = 1152;
    req.height = 600;
    req.zoom = zoom;
    req.nColors = 216;
    req.jQual = 75;
    req.maxSize = 200;
    printUI(writer, req, params);
    return writer.body;
  }

  static bool has(const std::string& page, std::string_view part) {
    return page.find(part) != std::string::npos;
  }

  testing::RecordingWriter writer;
  http::Request request;
};

TEST_F(UiPage, LeadLinesComeFirstEscapedInTheirOrder) {
  UiParams params;
  params.lead = {"Your earlier browser session was closed; this is a new one.", "Picture error: width <1> & more"};
  std::string p = page("ismap", "zif", 1.0, params);
  EXPECT_TRUE(p.starts_with("Your earlier browser session was closed; this is a new one.<BR>\n"
                            "Picture error: width &lt;1&gt; &amp; more<BR>\n<HTML>"))
      << p;
  EXPECT_EQ(writer.headers["Content-Type"], "text/html");
}

TEST_F(UiPage, HeadersAndEmptyBackground) {
  std::string p = page("ismap", "zif");
  EXPECT_EQ(writer.headers["Cache-Control"], "max-age=0");
  EXPECT_EQ(writer.headers["Expires"], "-1");
  EXPECT_EQ(writer.headers["Pragma"], "no-cache");
  EXPECT_EQ(writer.headers["Content-Type"], "text/html");
  EXPECT_TRUE(has(p, "<BODY BGCOLOR=\"#FFFFFF\">"));
  EXPECT_TRUE(has(p, "<FORM ACTION=\"/\" METHOD=\"GET\">\n<INPUT TYPE=\"TEXT\" NAME=\"url\""));
  // Browsers that know UTF-8 then post the form in it; the others send their own charset.
  EXPECT_TRUE(has(p, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">"));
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
    EXPECT_EQ(has(p, "W <INPUT TYPE=\"TEXT\" NAME=\"w\" VALUE=\"1152\" SIZE=\"6\">"), c.ismap);
    EXPECT_EQ(has(p, "H <INPUT TYPE=\"TEXT\" NAME=\"h\" VALUE=\"600\" SIZE=\"6\">"), c.ismap);
    EXPECT_EQ(has(p, "<SELECT NAME=\"z\">"), c.ismap);
    EXPECT_EQ(has(p, "NAME=\"k\""), c.ismap);
    EXPECT_EQ(has(p, "VALUE=\"Rt\""), c.ismap);
    EXPECT_EQ(has(p, "<!-- Fn also acts on All (select all) and on the arrows ^ v &lt; &gt;"), c.ismap);
    EXPECT_EQ(has(p, "Page Height: "), c.ismap);
    EXPECT_EQ(has(p, "S <INPUT TYPE=\"TEXT\" NAME=\"s\" VALUE=\"200\" SIZE=\"6\">"), c.html);
    EXPECT_EQ(has(p, "<SELECT NAME=\"c\">"), c.colors);
    EXPECT_EQ(has(p, "NAME=\"q\" VALUE=\"75\" SIZE=\"3\">%"), c.quality);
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
  // The zoom travels unrounded in the hidden fields.
  EXPECT_TRUE(has(p, "<INPUT TYPE=\"HIDDEN\" NAME=\"z\" VALUE=\"1.05\">"));
}

// One form of the page as a browser submits it: its method, its text fields, and every value it
// sends (hidden fields and the selected options) by name.
struct PageForm {
  std::string method;
  std::vector<std::string> textFields;
  std::map<std::string, std::string> values;
  std::vector<std::string> buttons;  // "Fn=Bk", or "=Set" for an unnamed one
  bool picture = false;

  std::string value(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? "(absent)" : it->second;
  }
};

// The text that a browser reads from an attribute value of the page.
std::string attributeText(std::string s) {
  for (const auto& [ref, c] : {std::pair{"&#34;", "\""}, std::pair{"&#39;", "'"}, std::pair{"&lt;", "<"},
                               std::pair{"&gt;", ">"}, std::pair{"&amp;", "&"}}) {
    for (auto at = s.find(ref); at != std::string::npos; at = s.find(ref, at + 1)) s.replace(at, std::strlen(ref), c);
  }
  return s;
}

// A POST form sends its fields and keeps the query of its address; a GET form's fields replace it.
std::vector<PageForm> formsOf(const std::string& page) {
  static const std::regex form(R"re(<FORM ACTION="/(\?[^"]*)?" METHOD="(\w+)">([\s\S]*?)</FORM>)re");
  static const std::regex control(
      R"re(<INPUT TYPE="(\w+)"(?: NAME="([^"]*)")?(?: VALUE="([^"]*)")?|<SELECT NAME="(\w+)">|<OPTION VALUE="([^"]*)" SELECTED>)re");
  std::vector<PageForm> forms;
  for (auto f = std::sregex_iterator(page.begin(), page.end(), form); f != std::sregex_iterator(); ++f) {
    PageForm out;
    out.method = (*f)[2];
    if ((*f)[1].matched) {
      EXPECT_EQ(out.method, "POST");
      for (auto& [key, value] : parseQuery(attributeText((*f)[1].str().substr(1)))) out.values[key] = value;
    }
    const std::string body = (*f)[3];
    std::string select;
    for (auto c = std::sregex_iterator(body.begin(), body.end(), control); c != std::sregex_iterator(); ++c) {
      const std::smatch& m = *c;
      if (m[4].matched) select = m[4];
      else if (m[5].matched) out.values[select] = m[5];
      else if (m[1] == "TEXT") out.textFields.push_back(m[2]), out.values[m[2]] = attributeText(m[3]);
      else if (m[1] == "HIDDEN") out.values[m[2]] = attributeText(m[3]);
      else if (m[1] == "SUBMIT") out.buttons.push_back(m[2].str() + "=" + m[3].str());
      else if (m[1] == "IMAGE") out.picture = true;
    }
    forms.push_back(std::move(out));
  }
  return forms;
}

// Old browsers submit on Enter only in a form with a single text field: the address, the text to
// type and the settings each have their own, and every form carries the address and the current
// settings (POST forms in their address, so that asking for it again without the form data
// gives the page again).
TEST_F(UiPage, EachTextFieldHasAFormOfItsOwn) {
  UiParams picture;
  picture.imgURL = "/img/abc.gif";
  picture.mapURL = "/map/abc.map";
  const std::map<std::string, std::string> settings = {
      {"m", ""}, {"w", "1152"}, {"h", "600"}, {"z", "1"}, {"t", ""}, {"c", "216"}, {"q", "75"}, {"s", "200"}};
  for (const auto& [mode, type] : {std::pair{"ismap", "zif"}, std::pair{"ismap", "jpg"},
                                   std::pair{"html", "gif"}, std::pair{"html", "png"}}) {
    writer = {};
    auto forms = formsOf(page(mode, type, 1.0, picture));
    SCOPED_TRACE(std::string(mode) + "/" + type);
    ASSERT_EQ(forms.size(), std::string(mode) == "ismap" ? 5u : 3u);

    const PageForm& address = forms.front();
    EXPECT_EQ(address.method, "GET");
    EXPECT_EQ(address.textFields, std::vector<std::string>{"url"});
    // Lynx, w3m and Links submit on Enter only a form without a submit button.
    EXPECT_TRUE(address.buttons.empty());
    for (auto [name, value] : settings) {
      if (name == "m") value = mode;
      if (name == "t") value = type;
      for (const PageForm& f : forms) {
        // The zoom list says "1.0" where the hidden field says "1".
        if (name == "z") {
          EXPECT_EQ(std::stod(f.value(name)), 1.0) << " in a " << f.method << " form";
        } else {
          EXPECT_EQ(f.value(name), value) << name << " in a " << f.method << " form";
        }
      }
    }
    const PageForm& settingsForm = forms[forms.size() - 2];
    for (const PageForm& f : forms) {
      if (&f != &settingsForm) {
        EXPECT_LE(f.textFields.size(), 1u);
      }
      EXPECT_EQ(f.value("url"), "http://a.test/?q=\"<x>\"");
    }
    EXPECT_EQ(settingsForm.method, "GET");
    EXPECT_EQ(settingsForm.buttons, std::vector<std::string>{"=Set"});
    EXPECT_TRUE(forms.back().picture);
    EXPECT_EQ(forms.back().method, "POST");
    if (std::string(mode) == "ismap") {
      EXPECT_EQ(forms[1].method, "POST");
      EXPECT_TRUE(forms[1].textFields.empty());
      EXPECT_EQ(forms[1].buttons,
                (std::vector<std::string>{"Fn=Bk", "Fn=St", "Fn=Re", "Fn=Up", "Fn=Dn", "Fn=Bs", "Fn=Rt"}));
      EXPECT_EQ(forms[2].method, "POST");
      EXPECT_EQ(forms[2].textFields, std::vector<std::string>{"k"});
      EXPECT_TRUE(forms[2].buttons.empty());
      EXPECT_EQ(settingsForm.textFields[0] + settingsForm.textFields[1], "wh");
    } else {
      EXPECT_EQ(settingsForm.textFields.front(), "s");
    }
  }
}

// A browser that shows no pictures gets a line that opens the same page as text; the others,
// and every page already in html mode, do not.
TEST_F(UiPage, TextBrowsersAreLedToHtmlMode) {
  const std::string line =
      "<A HREF=\"/?url=http%3A%2F%2Fa.test%2F%3Fq%3D%22%3Cx%3E%22&amp;m=html&amp;w=1152&amp;h=600&amp;z=1"
      "&amp;t=zif&amp;c=216&amp;q=75&amp;s=200\">No pictures in this browser? Read this page as text "
      "(html mode)</A><BR>";
  struct Case {
    const char* mode;
    const char* userAgent;
    bool line;
  } cases[] = {
      {"ismap", "Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.8", true},
      {"ismap", "Links (2.28; Linux 6.1 x86_64; GNU C 12.2; text)", true},
      {"ismap", "Links (2.28; Linux 6.1 x86_64; GNU C 12.2; x)", false},
      {"ismap", "NetSurf/3.10 (Linux)", false},
      {"ismap", "", false},
      {"html", "w3m/0.5.3+git20230121", false},
  };
  for (const auto& c : cases) {
    writer = {};
    std::string p = page(c.mode, "zif", 1.0, {}, c.userAgent);
    EXPECT_EQ(has(p, line), c.line) << c.mode << " " << c.userAgent;
  }
}

TEST_F(UiPage, PictureAndEscaping) {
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
  EXPECT_LT(input, p.rfind("</FORM>"));
  EXPECT_TRUE(has(p, "<P>markup</P>"));
  EXPECT_TRUE(has(p, "<A HREF=\"/about/\">Ruvelo 4.9.3</A> |"));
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
  const std::regex tag(R"(<(/?)([A-Za-z0-9]+)((?:\s+[A-Za-z-]+(?:="[^"<>]*")?)*)\s*>)");
  const std::regex attribute(R"(([A-Za-z-]+)(?:="[^"]*")?)");
  const std::regex entity(R"(&(amp|lt|gt|quot|#[0-9]+);)");

  UiParams picture;
  picture.imgURL = "/img/abc.gif";
  picture.mapURL = "/map/abc.map";
  picture.text = "<P>x</P>";
  for (const auto& [mode, type, params] :
       {std::tuple{"ismap", "gif", picture}, std::tuple{"ismap", "jpg", UiParams{}},
        std::tuple{"html", "zif", picture}}) {
    writer = {};
    std::string p = page(mode, type, 1.0, params);
    SCOPED_TRACE(std::string(mode) + "/" + type);
    for (unsigned char c : p) ASSERT_LT(c, 0x80);

    std::string rest = p;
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
      ASSERT_TRUE(allowed.contains(name)) << name;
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
  http::Request r;
  r.proxyForm = true;
  r.localAddr = "192.168.1.5:8080";
  RvlReq req;
  req.url = "http://a.test/";
  req.rvlMode = "ismap";
  req.imgType = "zif";
  req.zoom = 1.0;
  req.r = &r;
  UiParams params;
  params.imgURL = "/img/abc.gif";
  params.mapURL = "/map/abc.map";
  printUI(writer, req, params);
  const std::string& p = writer.body;
  EXPECT_TRUE(has(p, "<FORM ACTION=\"http://192.168.1.5:8080/")) << p;
  // The map names the proxy too, so that a template's ISMAP link around the picture leads to it.
  EXPECT_TRUE(has(p, "NAME=\"http://192.168.1.5:8080/map/abc.map\" SRC=\"http://192.168.1.5:8080/img/abc.gif\"")) << p;
  std::smatch m;
  for (std::string rest = p; std::regex_search(rest, m, std::regex("(?:HREF|ACTION)=\"([^\"]*)\"")); rest = m.suffix()) {
    EXPECT_TRUE(m[1].str().starts_with("http://192.168.1.5:8080/")) << m[1];
  }
}

TEST(UiTemplate, FileReplacesBuiltInPage) {
  auto dir = std::filesystem::temp_directory_path() / "rvl_ui_test";
  std::filesystem::create_directories(dir);
  auto file = dir / "mine.html";
  std::ofstream(file) << "<P>{{ URL }}</P>";
  EXPECT_EQ(rvlTemplate(file.string()), "<P>{{ URL }}</P>");
  // A missing file and a folder both fall back to the built-in page.
  for (const auto& unusable : {dir / "missing.html", dir}) {
    EXPECT_NE(rvlTemplate(unusable.string()).find("<FORM ACTION=\"{{ Base }}/\""), std::string::npos)
        << unusable;
  }
  std::filesystem::remove_all(dir);
}

TEST(UiTemplate, ExecutionErrorIsAppended) {
  ASSERT_TRUE(loadUiTemplate("before {{ Nope }} after"));
  testing::RecordingWriter w;
  RvlReq req;
  printUI(w, req, {});
  EXPECT_EQ(w.body, "before Error: template: rvl.html:1: no field \"Nope\"");
  ASSERT_TRUE(loadUiTemplate(rvlTemplate("no-such-file.html")));
}

}  // namespace
}  // namespace rvl
