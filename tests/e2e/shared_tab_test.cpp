// Several clients at once, on the one shared tab and on a tab each: every client gets its own page. "Bk" to a page
// that the browser restores from its back/forward cache finishes without waiting for a load that
// never comes, and a click that follows a link captures the whole new page, not the old one's
// remains.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "support/foreign_images.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

namespace fs = std::filesystem;
using rvl::testing::readPng;

RvlOptions options(std::vector<std::string> flags) {
  RvlOptions o;
  o.args = std::move(flags);
  // Short enough that a wait running into the limit shows quickly as its error.
  o.env = {{"RVL_LOAD_TIMEOUT", "10s"}};
  return o;
}

// The colour at the middle of a PNG picture, as 0xRRGGBB; -1 when it does not decode.
long middleColour(const std::string& png) {
  auto pic = readPng(png);
  if (!pic || pic->width == 0) return -1;
  return long(pic->pixel(pic->width / 2, pic->height / 2).hex());
}

// Four clients at once, three rounds: on the one shared tab (-users 0) they take turns; as four
// users (four source addresses) their pages load and paint side by side in their own tabs. Either
// way each picture shows its client's page, fully painted.
TEST(SharedTab, ConcurrentClientsEachGetTheirOwnPage) {
  const std::vector<long> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  FixtureSite site;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    site.handle(fmt::format("/c{}.html", i), [colour = colours[i]](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, fmt::format("<html><body style='background:#{:06x}'></body></html>", colour));
    });
  }
  site.start();
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared tab" : "a tab per user");
    RvlProcess rvl(options({"-s", "0", "-users", shared ? "0" : "4"}));
    for (int round = 0; round < 3; ++round) {
      std::vector<std::future<long>> clients;
      for (std::size_t i = 0; i < colours.size(); ++i) {
        clients.push_back(std::async(std::launch::async, [&, i] {
          HttpOptions from;
          from.timeout = 120s;  // four first visits open four tabs on a loaded machine
          if (!shared) from.from = fmt::format("127.0.0.{}", 10 + i);
          MapPage p = requestPage(rvl, fmt::format("url={}&w=200&h=100&t=png", site.url(fmt::format("/c{}.html", i))), from);
          EXPECT_EQ(p.res.body.find(text::kContextError), std::string::npos) << p.res.body;
          return p.imgPath.empty() ? -1 : middleColour(httpGet(rvl.url(p.imgPath)).body);
        }));
      }
      for (std::size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(clients[i].get(), colours[i]) << "round " << round << ", client " << i;
      }
    }
  }
}

TEST(SharedTab, BackToACachedPageDoesNotWaitForALoad) {
  FixtureSite site;
  site.handle("/one.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style='background:#ff0000'>one</body></html>");
  });
  site.handle("/two.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style='background:#0000ff'>two</body></html>");
  });
  site.start();
  RvlProcess rvl(options({"-s", "0"}));
  for (const char* page : {"/one.html", "/two.html"}) {
    MapPage p = requestPage(rvl, "url=" + site.url(page) + "&w=200&h=100&t=png");
    ASSERT_EQ(p.res.body.find(text::kContextError), std::string::npos) << p.res.body;
  }
  MapPage back = requestPage(rvl, "Fn=Bk&url=" + site.url("/two.html") + "&w=200&h=100&t=png");
  EXPECT_EQ(back.res.body.find(text::kContextError), std::string::npos) << back.res.body;
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/one.html"), 5s)) << rvl.log();
  EXPECT_EQ(middleColour(httpGet(rvl.url(back.imgPath)).body), 0xFF0000);
}

// A chapter of the Rust book when the toolchain's documentation is there (a real, heavy page with
// scripts, fonts and a sidebar), else a page just as tall made up here.
struct TallPage {
  TallPage() {
    FILE* pipe = ::popen("rustc --print sysroot 2>/dev/null", "r");
    std::string sysroot;
    if (pipe) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, pipe)) sysroot += buf;
      ::pclose(pipe);
    }
    while (!sysroot.empty() && std::isspace(static_cast<unsigned char>(sysroot.back()))) sysroot.pop_back();
    fs::path book = fs::path(sysroot) / "share/doc/rust/html/book";
    if (!sysroot.empty() && fs::exists(book / "ch08-02-strings.html")) {
      root = book;
      path = "/ch08-02-strings.html";
      return;
    }
    std::string templ = (fs::temp_directory_path() / "rvl-e2e-tall-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    madeUp = true;
    std::ofstream out(root / "tall.html");
    out << "<html><body>";
    for (int i = 0; i < 400; ++i) out << "<p>Paragraph " << i << " of a long chapter.</p>\n";
    out << "</body></html>";
    path = "/tall.html";
  }
  ~TallPage() {
    if (madeUp) fs::remove_all(root);
  }
  fs::path root;
  std::string path;
  bool madeUp = false;
};

TEST(SharedTab, NavigatingClickCapturesTheWholeNewPage) {
  TallPage tall;
  FixtureSite site;
  site.serveFiles(tall.root);
  site.handle("/start.html", [&tall](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style='margin:0'><a href='" + tall.path +
                  "' style='display:block;width:400px;height:200px;background:#0000ff'></a></body></html>");
  });
  site.start();
  RvlProcess rvl(options({"-s", "300ms"}));

  MapPage direct = requestPage(rvl, "url=" + site.url(tall.path) + "&w=1152&h=0&t=png");
  ASSERT_GT(direct.height, 2000) << direct.res.body;

  MapPage start = requestPage(rvl, "url=" + site.url("/start.html") + "&w=1152&h=0&t=png");
  ASSERT_FALSE(start.mapPath.empty()) << start.res.body;
  HttpResult clicked = httpGet(rvl.url(start.mapPath + "?100,100"));
  EXPECT_EQ(clicked.body.find(text::kContextError), std::string::npos) << clicked.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(clicked.body, m, std::regex(R"re(WIDTH="\d+" HEIGHT="(\d+)" ALT=)re"))) << clicked.body;
  int height = std::stoi(m[1]);
  // Fonts and scripts may shift it a little, never by much.
  EXPECT_NEAR(height, direct.height, direct.height / 20) << rvl.log();
}

}  // namespace
}  // namespace rvl::e2e
