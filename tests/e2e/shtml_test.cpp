// Simplified-HTML mode through the real binary, a real Chromium and a fixture site of our own: the
// page as ASCII HTML with every link back through the proxy, page images shrunk, re-encoded and
// served from /imgz/ (again within a short window) (read back by giflib and libspng), failing images left out and logged,
// the image total, and the 500 answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"
#include "support/foreign_images.h"
#include "ui/texts.h"
#include "util/base64.h"
#include "util/size_label.h"

namespace rvl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using rvl::queryEscape;
using rvl::testing::readPicture;
using rvl::testing::Rgb;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kGreen{0, 160, 0};

void reply(http::ResponseWriter& w, std::string_view type, std::string_view body, int status = 200) {
  w.setHeader("Content-Type", type);
  w.writeHeader(status);
  w.write(body);
}

// The page of the issue: every kind of content html mode must keep, drop or rewrite.
std::string fixturePage() {
  std::string dataPng = base64::encode(testing::solidPng(10, 6, kGreen));
  return R"(<!DOCTYPE html><html><head><title>Fixture</title>
<script>document.write('SCRIPTED-' + 'TEXT');</script><style>p { color: red }</style></head><body>
<h1>Main heading</h1><h2>Second heading</h2>
<p>A na&iuml;ve caf&eacute; costs 5 &euro; &mdash; see <a href="next.html">the next page</a>
or www.example.org for more.</p>
<ul><li>first item</li><li>second item</li></ul>
<table><thead><tr><th>Name</th><th>Size</th></tr></thead><tbody><tr><td>box</td><td>42</td></tr></tbody></table>
<p><del>old price</del> new price</p>
<ul><li><input type="checkbox" checked> done task</li><li><input type="checkbox"> open task</li></ul>
<p>Photo <img src="img/photo.png" alt="photo"> embedded <img src="data:image/png;base64,)" +
         dataPng + R"(" alt="dot"> moving <img src="/anim.gif" alt="anim"> modern <img src="/pic.webp" alt="webp">
vector <img src="/logo.svg" alt="svg"> missing <img src="/missing.png" alt="gone"> broken <img src="/broken.svg" alt="unusable">
moved <img src="/old.png" alt="moved"> end.</p>
</body></html>)";
}

// A chapter of a documentation site in the shape of the Rust book's: keyboard help hidden by the
// stylesheet, a menu slid off the page, text clipped away and text made invisible, the table of contents in an iframe, previous and next chapter links that hold only an SVG
// icon, a diagram in SVG, typographic apostrophes in a Windows-1252 page.
std::string chapterPage() {
  const std::string icon = "<span class=fa-svg><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 320 512\">"
                           "<path d=\"M41 233l160 160\"/></svg></span>";
  return "<!DOCTYPE html><html><head><title>Ownership</title><style>.hidden { display: none }"
         ".sr-only { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0) }</style>"
         "</head><body>"
         "<div id=\"help\" class=\"hidden\"><h2>Keyboard shortcuts</h2><p>Press arrows</p></div>"
         "<div style=\"position: fixed; left: -400px; width: 300px\">Slid-away menu</div>"
         "<span class=\"sr-only\">Clipped away</span><p style=\"visibility: hidden\">Invisible words</p>"
         "<nav aria-label=\"Table of contents\"><noscript><iframe class=sidebar src=\"toc.html\"></iframe>"
         "</noscript></nav><main><h1>What Is Ownership?</h1>"
         "<p>Rust\x92s central feature is <em>ownership</em>; it doesn\x92t need a collector.</p>"
         "<p><img alt=\"Two tables: s1 on the stack, the string data on the heap\" src=\"img/diagram.svg\""
         " class=center style=\"width: 50%;\"></p></main>"
         "<nav class=nav-wrapper><a rel=prev href=\"ch01.html\" title=\"Previous chapter\" aria-label=\"Previous chapter\">" +
         icon + "</a><a rel=next href=\"ch03.html\" class=\"nav-chapters next\" title=\"Next chapter\" "
         "aria-label=\"Next chapter\" aria-keyshortcuts=\"Right\">" + icon + "</a></nav></body></html>";
}

class ShtmlSite {
 public:
  ShtmlSite() {
    site_.handle("/docs/page.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html; charset=utf-8", fixturePage());
    });
    site_.handle("/docs/photo.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html", "<p>Only <img src=\"img/photo.png\" alt=\"p\"></p>");
    });
    site_.handle("/docs/img/photo.png", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/png", testing::solidPng(1600, 1200, kRed));
    });
    site_.handle("/anim.gif", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/gif", testing::animatedGif(40, 20, kBlue, kRed));
    });
    site_.handle("/pic.webp", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/webp", testing::solidWebp(30, 20, kGreen));
    });
    site_.handle("/logo.svg", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/svg+xml",
            "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
            "<rect width=\"8\" height=\"8\" fill=\"#00a000\"/></svg>");
    });
    site_.handle("/broken.svg", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/svg+xml", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    });
    site_.handle("/book/ch02.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html; charset=windows-1252", chapterPage());
    });
    site_.handle("/book/img/diagram.svg", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/svg+xml",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 600 300\">"
            "<rect width=\"600\" height=\"300\" fill=\"#0000ff\"/></svg>");
    });
    site_.handle("/missing.png", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/plain", "no such image", 404);
    });
    site_.handle("/old.png", [this](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Location", site_.url("/new.png"));
      w.writeHeader(302);
      w.write("");
    });
    site_.handle("/new.png", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "image/png", testing::solidPng(12, 900, kBlue));
    });
    site_.handle("/gone.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html", "<p>gone</p>", 404);
    });
    site_.handle("/login", [](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Set-Cookie", "who=ada; Path=/");
      reply(w, "text/html", "<p>Logged in</p>");
    });
    site_.handle("/account.html", [](http::ResponseWriter& w, const http::Request& r) {
      const bool in = r.header("Cookie").find("who=ada") != std::string::npos;
      reply(w, "text/html", in ? "<p>Welcome back, ada</p>" : "<p>Please log in</p>");
    });
    // A search form with a token the site checks, a login form that posts, and every kind of field.
    site_.handle("/search.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html", "<form action=\"/results\"><label>Query <input name=q></label>"
                            "<input type=hidden name=token value=T0K><input type=submit value=Search></form>");
    });
    site_.handle("/results", [](http::ResponseWriter& w, const http::Request& r) {
      FormValues q = parseQuery(r.rawQuery);
      reply(w, "text/html", "<p>Results for [" + formValue(q, "q") + "] token [" + formValue(q, "token") + "]</p>");
    });
    site_.handle("/signin.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html", "<form method=post action=\"/do-login\"><input name=user>"
                            "<input type=password name=pw><button>Log in</button></form>");
    });
    site_.handle("/do-login", [](http::ResponseWriter& w, const http::Request& r) {
      FormValues f = parseQuery(r.body);
      const bool ok = r.method == "POST" && formValue(f, "user") == "ada" && formValue(f, "pw") == "s3cret";
      if (ok) w.setHeader("Set-Cookie", "member=ada; Path=/");
      reply(w, "text/html", ok ? "<p>Signed in as ada</p>" : "<p>Wrong password</p>");
    });
    site_.handle("/members.html", [](http::ResponseWriter& w, const http::Request& r) {
      const bool in = r.header("Cookie").find("member=ada") != std::string::npos;
      reply(w, "text/html", in ? "<p>Members only: ada</p>" : "<p>Sign in first</p>");
    });
    site_.handle("/kinds.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html",
            "<form action=\"/echo\"><input name=text value=old><input type=hidden name=h value=H1>"
            "<input type=checkbox name=c1 value=yes checked><input type=checkbox name=c2 value=yes>"
            "<input type=radio name=r value=a checked><input type=radio name=r value=b>"
            "<select name=sel><option value=x>Ex<option value=y>Why</select><textarea name=ta>line</textarea>"
            "<input name=secret style=\"display:none\" value=S>"
            "<input type=submit name=go value=First><input type=submit name=go value=Second></form>");
    });
    site_.handle("/echo", [](http::ResponseWriter& w, const http::Request& r) {
      std::string pairs = r.rawQuery;
      std::ranges::replace(pairs, '&', ' ');
      reply(w, "text/html", "<p>GOT " + pairs + "</p>");
    });
    // A slow server: answers when the test lets it go.
    site_.handle("/slow.html", [this](http::ResponseWriter& w, const http::Request&) {
      site_.hold();
      reply(w, "text/html", "<p>Worth the wait</p>");
    });
    site_.start();
  }
  std::string url(std::string_view path) const { return site_.url(path); }
  int requests(const std::string& path) const { return site_.requests(path); }
  void release() { site_.release(); }

 private:
  FixtureSite site_;
};

// A page template that shows the size text in html mode too, written into rvl's work folder.
fs::path sizeTemplateDir() {
  fs::path dir = fs::temp_directory_path() / ("rvl-shtml-e2e-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "rvl.html") << "SIZE[{{ ImgSize }}]\n{{ TeXT }}\nFORM[{{ URL }}]";
  return dir;
}

std::vector<std::string> imgzPaths(const std::string& body) {
  std::vector<std::string> out;
  std::regex re(R"re(<img src="(/imgz/[2-9A-HJ-NP-Za-km-z]{22}\.(gif|png|jpg))" alt="([^"]*)")re");
  for (std::sregex_iterator it(body.begin(), body.end(), re), end; it != end; ++it) {
    out.push_back((*it)[1].str() + " " + (*it)[3].str());
  }
  return out;
}

class HtmlMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new ShtmlSite;
    dir = new fs::path(sizeTemplateDir());
    rvl = new RvlProcess({.args = {"-s", "0"}, .workDir = *dir});
  }
  static void TearDownTestSuite() {
    delete rvl;
    delete site;
    fs::remove_all(*dir);
    delete dir;
  }

  static HttpResult page(const std::string& query, const std::string& path) {
    return httpGet(rvl->url("/?m=html&" + query + "&url=" + queryEscape(site->url(path))));
  }

  static ShtmlSite* site;
  static fs::path* dir;
  static RvlProcess* rvl;
};
ShtmlSite* HtmlMode::site = nullptr;
fs::path* HtmlMode::dir = nullptr;
RvlProcess* HtmlMode::rvl = nullptr;

TEST_F(HtmlMode, PageBecomesAsciiHtmlWithProxiedLinksAndImages) {
  HttpResult res = page("t=png&s=800", "/docs/page.html");
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  const std::string& body = res.body;

  // Structure kept, scripts and styles gone, nothing above ASCII.
  for (const char* want :
       {"<h1>Main heading</h1>", "<h2>Second heading</h2>", "<li>first item</li>", "<th>Name</th>",
        "<td>42</td>", "<del>old price</del>", "<input type=\"checkbox\" checked disabled> done task",
        "<input type=\"checkbox\" disabled> open task", "A na&#239;ve caf&#233; costs 5 EUR - see"}) {
    EXPECT_THAT(body, HasSubstr(want));
  }
  // What the page's script wrote is there, the script itself is not.
  EXPECT_THAT(body, HasSubstr("<p>SCRIPTED-TEXT</p>"));
  EXPECT_THAT(body, Not(HasSubstr("document.write")));
  EXPECT_THAT(body, Not(HasSubstr("color: red")));
  for (unsigned char c : body) ASSERT_LT(c, 128);

  // Every link comes back through the proxy: the relative one resolved against the page, and
  // the bare address that autolinking turned into a link.
  const std::string via = "href=\"/?m=html&amp;t=png&amp;s=800&amp;url=";
  EXPECT_THAT(body, HasSubstr(via + queryEscape(site->url("/docs/next.html")) + "\">the next page</a>"));
  EXPECT_THAT(body, HasSubstr(via + "http%3A%2F%2Fwww.example.org\">www.example.org</a>"));
  std::regex anyHref(R"re(href="([^"]*)")re");
  for (std::sregex_iterator it(body.begin(), body.end(), anyHref), end; it != end; ++it) {
    EXPECT_TRUE((*it)[1].str().starts_with("/?m=html&amp;t=png&amp;s=800&amp;url=")) << (*it)[1];
  }

  // The working images, in page order, each served once with its type and exact length.
  auto images = imgzPaths(body);
  ASSERT_EQ(images.size(), 6u) << body;
  struct Want {
    const char* alt;
    int w, h;
    Rgb colour;
  } wants[] = {{"photo", 800, 600, kRed}, {"dot", 10, 6, kGreen}, {"anim", 40, 20, kBlue},
               {"webp", 30, 20, kGreen}, {"svg", 8, 8, kGreen}, {"moved", 10, 800, kBlue}};
  std::int64_t total = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::string path = images[i].substr(0, images[i].find(' '));
    EXPECT_EQ(images[i].substr(images[i].find(' ') + 1), wants[i].alt);
    HttpResult img = httpGet(rvl->url(path));
    ASSERT_EQ(img.status, 200) << path;
    EXPECT_EQ(img.headers["content-type"], "image/png");
    EXPECT_EQ(img.headers["content-length"], std::to_string(img.body.size()));
    auto got = readPicture(img.body);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->type, "png") << wants[i].alt;
    EXPECT_EQ(got->width, wants[i].w) << wants[i].alt;
    EXPECT_EQ(got->height, wants[i].h) << wants[i].alt;
    EXPECT_EQ(got->topLeft, wants[i].colour) << wants[i].alt;
    total += static_cast<std::int64_t>(img.body.size());

    // A browser that asks twice in a row gets it twice.
    HttpResult again = httpGet(rvl->url(path));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, img.body);
  }
  EXPECT_TRUE(body.starts_with("SIZE[" + sizeLabel(total) + "]")) << body.substr(0, 30);

  // The failing images are absent and logged; their alt texts and neighbours stay.
  EXPECT_THAT(body, HasSubstr(" missing gone broken unusable moved <img"));
  EXPECT_THAT(body, Not(HasSubstr("alt=\"gone\"")));
  EXPECT_TRUE(rvl->waitForLog("Error \"" + site->url("/missing.png") + "\" HTTP Status Code: 404", 5s));
  EXPECT_TRUE(rvl->waitForLog(
      "Error scaling down image: image decode problem: unknown content type: text/xml; charset=utf-8", 5s));
  EXPECT_TRUE(rvl->waitForLog("Processing Markdown conversion request for " + site->url("/docs/page.html"), 5s));
}

// The chapter's words, its diagram and its way on to the next chapter all reach the old browser;
// returns the address of the diagram below /imgz/.
std::string expectChapterReadsLikeThePage(const std::string& body, const std::string& nextUrl,
                                          const std::string& diagramAlt) {
  EXPECT_THAT(body, HasSubstr("url=" + queryEscape(nextUrl) + "\" title=\"Next chapter\">Next chapter</a>"));
  EXPECT_THAT(body, HasSubstr("\" title=\"Previous chapter\">Previous chapter</a>"));
  for (unsigned char c : body) EXPECT_LT(c, 128);
  for (const auto& image : imgzPaths(body)) {
    if (image.find(" " + diagramAlt) != std::string::npos) return image.substr(0, image.find(' '));
  }
  ADD_FAILURE() << "no diagram " << diagramAlt << " in " << body;
  return {};
}

TEST_F(HtmlMode, ChapterReadsLikeThePage) {
  HttpResult res = page("t=png&s=300", "/book/ch02.html");
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  const std::string& body = res.body;
  // Nothing the browser does not show, and the contents meant for browsers without scripts
  // neither: the browser ran the scripts.
  for (const char* hidden : {"Keyboard shortcuts", "Slid-away", "Clipped away", "Invisible", "toc.html"}) {
    EXPECT_THAT(body, Not(HasSubstr(hidden)));
  }
  // The Windows-1252 apostrophe is one character, an ASCII apostrophe in the readable form.
  EXPECT_THAT(body, HasSubstr("Rust's central feature is <em>ownership</em>; it doesn't need"));
  std::string diagram = expectChapterReadsLikeThePage(body, site->url("/book/ch03.html"), "Two tables: s1 on the stack");
  HttpResult img = httpGet(rvl->url(diagram));
  auto got = readPicture(img.body);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->width, 300);
  EXPECT_EQ(got->height, 150);
  EXPECT_EQ(got->topLeft, kBlue);
}

// The sysroot of the Rust compiler on the PATH, or empty when there is none (or it fails).
fs::path rustSysroot() {
  FILE* p = ::popen("rustc --print sysroot 2>/dev/null", "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[512];
  while (std::size_t got = std::fread(buf, 1, sizeof buf, p)) out.append(buf, got);
  if (::pclose(p) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The same on the real Rust book when this machine has it (it comes with the compiler's docs).
TEST_F(HtmlMode, RustBookChapterReadsLikeThePage) {
  const fs::path sysroot = rustSysroot();
  if (sysroot.empty()) GTEST_SKIP() << "no rustc on the PATH, so no local copy of the Rust book";
  const fs::path book = sysroot / "share/doc/rust/html/book";
  if (!fs::exists(book / "ch04-01-what-is-ownership.html")) {
    GTEST_SKIP() << "the Rust book is not installed beside rustc (" << book << ")";
  }
  FixtureSite docs;
  docs.serveFiles(book);
  docs.start();
  HttpResult res = httpGet(rvl->url("/?m=html&t=png&s=300&url=" + queryEscape(docs.url("/ch04-01-what-is-ownership.html"))));
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_THAT(res.body, Not(HasSubstr("Keyboard shortcuts")));
  EXPECT_THAT(res.body, Not(HasSubstr("<svg")));
  std::string diagram =
      expectChapterReadsLikeThePage(res.body, docs.url("/ch04-02-references-and-borrowing.html"), "Two tables:");
  HttpResult img = httpGet(rvl->url(diagram));
  ASSERT_EQ(img.status, 200);
  EXPECT_EQ(readPicture(img.body).value().type, "png");
}

TEST_F(HtmlMode, NegativeSizeKeepsImagesWholeAndZifIsServedAsGif) {
  HttpResult res = page("t=zif&s=-5", "/docs/photo.html");
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  auto images = imgzPaths(res.body);
  ASSERT_EQ(images.size(), 1u) << res.body;
  std::string path = images[0].substr(0, images[0].find(' '));
  EXPECT_TRUE(path.ends_with(".gif")) << path;
  HttpResult img = httpGet(rvl->url(path));
  ASSERT_EQ(img.status, 200);
  EXPECT_EQ(img.headers["content-type"], "image/gif");
  auto got = readPicture(img.body);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->type, "gif");
  EXPECT_EQ(got->width, 1600);
  EXPECT_EQ(got->height, 1200);
  EXPECT_EQ(got->topLeft, (Rgb{255, 0, 0}));
}

// A site's own error page is shown under a line naming its status; a page that cannot be
// converted answers 500 with the reason above the UI page (here the suite's own template).
TEST_F(HtmlMode, SiteErrorPagesAreShownAndFailuresKeepTheForm) {
  HttpResult gone = page("t=png", "/gone.html");
  EXPECT_EQ(gone.status, 200);
  EXPECT_THAT(gone.body, HasSubstr("<P>The site answered with status 404.</P>\n<p>gone</p>"));

  // A refused port: the browser's reason, then the form with the address kept for Go.
  const std::string refused = "http://127.0.0.1:1/nothing-here";
  HttpResult failed = httpGet(rvl->url("/?m=html&t=png&url=" + queryEscape(refused)));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.headers["content-type"], "text/html");
  EXPECT_THAT(failed.body, HasSubstr("The site could not be reached ("));
  EXPECT_THAT(failed.body, HasSubstr("the browser could not load the page<BR>\n"));
  EXPECT_THAT(failed.body, HasSubstr("FORM[" + refused + "]"));
}

// Forms are kept as plain forms that come back to the proxy, which fills and submits the same
// form in the user's tab: the site's hidden token, its cookie and its post all take part.
TEST_F(HtmlMode, FormsAreFilledAndSubmittedInTheUsersTab) {
  auto submit = [](const std::string& page, const std::string& fields) {
    return httpGet(rvl->url("/?m=html&t=png&s=300&url=" + queryEscape(site->url(page)) + "&" + fields));
  };
  HttpResult search = page("t=png&s=300", "/search.html");
  EXPECT_THAT(search.body, HasSubstr("<FORM ACTION=\"/\" METHOD=\"GET\">"));
  EXPECT_THAT(search.body, HasSubstr("Query <INPUT TYPE=\"text\" NAME=\"ff0\" VALUE=\"\" SIZE=\"20\">"));
  EXPECT_THAT(search.body, HasSubstr("<INPUT TYPE=\"hidden\" NAME=\"rvlfields\" VALUE=\"0,2\"></FORM>"));
  EXPECT_THAT(search.body, Not(HasSubstr("T0K")));
  EXPECT_THAT(submit("/search.html", "rvlform=0&rvlfields=0,2&ff0=rust+book").body,
              HasSubstr("<p>Results for [rust book] token [T0K]</p>"));

  HttpResult signin = page("t=png&s=300", "/signin.html");
  EXPECT_THAT(signin.body, HasSubstr("<FORM ACTION=\"/\" METHOD=\"POST\">"));
  EXPECT_THAT(signin.body, HasSubstr("<INPUT TYPE=\"password\" NAME=\"ff1\" SIZE=\"20\">"));
  HttpResult signedIn = httpPost(rvl->url("/"), "m=html&t=png&s=300&url=" + queryEscape(site->url("/signin.html")) +
                                                     "&rvlform=0&rvlfields=0,1,2&ff0=ada&ff1=s3cret&fs2=Log+in");
  EXPECT_THAT(signedIn.body, HasSubstr("<p>Signed in as ada</p>"));
  EXPECT_THAT(page("t=png&s=300", "/members.html").body, HasSubstr("Members only: ada"));
  EXPECT_THAT(rvl->log(), Not(HasSubstr("s3cret")));

  HttpResult kinds = page("t=png&s=300", "/kinds.html");
  for (const char* want : {"<INPUT TYPE=\"text\" NAME=\"ff0\" VALUE=\"old\" SIZE=\"20\">",
                           "<INPUT TYPE=\"checkbox\" NAME=\"ff2\" VALUE=\"on\" CHECKED>",
                           "<INPUT TYPE=\"checkbox\" NAME=\"ff3\" VALUE=\"on\">",
                           "<INPUT TYPE=\"radio\" NAME=\"ff4\" VALUE=\"4\" CHECKED>",
                           "<INPUT TYPE=\"radio\" NAME=\"ff4\" VALUE=\"5\">",
                           "<SELECT NAME=\"ff6\"><OPTION VALUE=\"0\" SELECTED>Ex<OPTION VALUE=\"1\">Why</SELECT>",
                           "<TEXTAREA NAME=\"ff7\" ROWS=\"4\" COLS=\"40\">line</TEXTAREA>",
                           "<INPUT TYPE=\"submit\" NAME=\"fs9\" VALUE=\"First\">",
                           "<INPUT TYPE=\"hidden\" NAME=\"rvlfields\" VALUE=\"0,2,3,4,5,6,7,9,10\">"}) {
    EXPECT_THAT(kinds.body, HasSubstr(want));
  }
  EXPECT_THAT(kinds.body, Not(HasSubstr("H1")));
  EXPECT_THAT(submit("/kinds.html", "rvlform=0&rvlfields=0,2,3,4,5,6,7,9,10&ff0=new+text&ff3=on&ff4=5&ff6=1"
                                    "&ff7=two+words&fs10=Second").body,
              HasSubstr("GOT text=new+text h=H1 c2=yes r=b sel=y ta=two+words secret=S go=Second"));

  // A form sent from a page the tab no longer shows (the old browser went back to it): the tab
  // loads the page again and submits there.
  EXPECT_THAT(submit("/search.html", "rvlform=0&rvlfields=0,2&ff0=again").body,
              HasSubstr("<p>Results for [again] token [T0K]</p>"));
  EXPECT_THAT(submit("/search.html", "rvlform=3&rvlfields=0&ff0=x").body, HasSubstr("The form is no longer on the page."));
}

// The page is the one the user's browser loaded: with what the user's session unlocked, and
// however long its server took.
TEST_F(HtmlMode, ConvertsThePageOfTheUsersSession) {
  EXPECT_THAT(page("t=png", "/account.html").body, HasSubstr("Please log in"));
  EXPECT_THAT(page("t=png", "/login").body, HasSubstr("Logged in"));
  HttpResult account = page("t=png", "/account.html");
  EXPECT_THAT(account.body, HasSubstr("Welcome back, ada"));
  EXPECT_THAT(account.body, Not(HasSubstr("Please log in")));

  auto asked = std::async(std::launch::async, [] { return page("t=png", "/slow.html"); });
  ASSERT_TRUE(rvl::testing::eventually([] { return site->requests("/slow.html") > 0; }));
  EXPECT_EQ(asked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "answered before the site";
  site->release();
  HttpResult slow = asked.get();
  EXPECT_EQ(slow.status, 200) << slow.body;
  EXPECT_THAT(slow.body, HasSubstr("Worth the wait"));
  // The page the tab loaded, not a second download of its own.
  EXPECT_EQ(site->requests("/slow.html"), 1);
}

}  // namespace
}  // namespace rvl::e2e
