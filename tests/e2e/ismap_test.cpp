// Image-map mode through the real binary, a real Chromium and a fixture site of our own: the page
// with its picture and map links, each picture type read back by giflib, TurboJPEG and libspng,
// whole-page and zoomed captures, clicks through the map, and a browser killed mid-capture.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/eventually.h"
#include "support/foreign_images.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

namespace fs = std::filesystem;
using rvl::testing::readGif;
using rvl::testing::readJpeg;
using rvl::testing::readPng;

RvlOptions withFlags(std::vector<std::string> flags) {
  RvlOptions options;
  options.args = std::move(flags);
  return options;
}

// The fixture site: a three-colour page, a page 2000 CSS pixels high, a page whose top-left corner
// is a link, its target, and a page that reports its viewport to /report.
class Site {
 public:
  Site() {
    site_.handle("/colors.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0;background:#ff0000">
<div style="height:200px;background:#00ff00"></div>
<div style="height:200px;background:#0000ff"></div></body></html>)");
    });
    site_.handle("/tall.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0;background:#ffffff">
<div style="height:2000px;background:#336699"></div></body></html>)");
    });
    serveClickPages(site_);
    site_.handle("/viewport.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0"><script>
function report() { fetch('/report?' + innerWidth + 'x' + innerHeight + '@' + devicePixelRatio); }
addEventListener('resize', report); report();
</script></body></html>)");
    });
    site_.handle("/report", [this](http::ResponseWriter& w, const http::Request& r) {
      std::lock_guard lock(mu_);
      reports_.insert(r.rawQuery);
      w.write("ok");
    });
    site_.start();
  }

  std::string url(std::string_view path) const { return site_.url(path); }
  bool reported(const std::string& what) {
    return rvl::testing::eventually([&] {
      std::lock_guard lock(mu_);
      return reports_.count(what) > 0;
    });
  }
  std::set<std::string> reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }

 private:
  FixtureSite site_;
  std::mutex mu_;
  std::set<std::string> reports_;
};

using Page = MapPage;

// The cases with nothing but a short capture delay share one rvl, each as a user of its own
// (`from`) that reads the log from where it stood when the case began; the others start their own.
class IsmapE2E : public ::testing::Test {
 protected:
  static RvlProcess& shortDelay() { return suiteRvl.get(withFlags({"-s", "300ms"})); }
  static void TearDownTestSuite() { suiteRvl.reset(); }

 private:
  static inline SharedRvl suiteRvl;
};

bool isWebSafe(std::uint32_t rgb) {
  for (int shift : {0, 8, 16})
    if (((rgb >> shift) & 0xFF) % 51 != 0) return false;
  return true;
}

TEST_F(IsmapE2E, PicturesOfEachTypeAndWholePageAndZoom) {
  Site site;
  // A short delay lets a busy machine paint the page before each screenshot; the delay itself is
  // tested with the killed browser below.
  RvlProcess& rvl = shortDelay();
  const std::size_t mark = rvl.logSize();
  const HttpOptions user{.from = "127.0.0.9"};

  // The default type: a web-safe GIF of exactly the requested size, served once.
  Page p = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600&z=1.0", user);
  ASSERT_EQ(p.res.status, 200) << p.res.error << rvl.log();
  ASSERT_FALSE(p.imgPath.empty()) << p.res.body;
  EXPECT_TRUE(p.imgPath.ends_with(".gif"));
  EXPECT_EQ(p.width, 1152);
  EXPECT_EQ(p.height, 600);
  HttpResult pic = httpGet(rvl.url(p.imgPath), user);
  EXPECT_EQ(pic.headers["content-type"], "image/gif");
  EXPECT_EQ(pic.headers["content-length"], std::to_string(pic.body.size()));
  EXPECT_EQ(pic.headers["cache-control"], "max-age=0");
  EXPECT_EQ(pic.headers["expires"], "-1");
  EXPECT_EQ(pic.headers["pragma"], "no-cache");
  auto gif = readGif(pic.body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->screenW, 1152);
  EXPECT_EQ(gif->screenH, 600);
  for (std::uint32_t c : gif->usedColours()) EXPECT_TRUE(isWebSafe(c)) << std::hex << c;
  EXPECT_EQ(gif->usedColours(), (std::set<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
  EXPECT_TRUE(rvl.waitForLog("Encoded ZIF image: " + p.imgPath + ", Size: ", 30s, mark));
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/colors.html") + ", Height: 400", 30s, mark));
  // A browser that asks twice in a row gets it twice.
  HttpResult again = httpGet(rvl.url(p.imgPath), user);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, pic.body);

  // Palette GIF with 16 colours on a three-colour page: three colours, in a table of four.
  p = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600&t=gif&c=16", user);
  gif = readGif(httpGet(rvl.url(p.imgPath), user).body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->usedColours(), (std::set<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
  EXPECT_EQ(gif->colours.size(), 4u);
  EXPECT_TRUE(rvl.waitForLog("Encoded GIF image: " + p.imgPath, 30s, mark));
  EXPECT_TRUE(rvl.waitForLog(", Colors: 16, Res: 1152x600, Time: ", 30s, mark));

  // Two colours: black and white only.
  p = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600&t=gif&c=2", user);
  gif = readGif(httpGet(rvl.url(p.imgPath), user).body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->usedColours(), (std::set<std::uint32_t>{0x000000, 0xFFFFFF}));

  // JPEG at quality 40.
  p = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600&t=jpg&q=40", user);
  EXPECT_TRUE(p.imgPath.ends_with(".jpg"));
  pic = httpGet(rvl.url(p.imgPath), user);
  EXPECT_EQ(pic.headers["content-type"], "image/jpeg");
  auto jpg = readJpeg(pic.body);
  ASSERT_TRUE(jpg) << jpg.error();
  EXPECT_EQ(jpg->width, 1152);
  EXPECT_EQ(jpg->height, 600);
  EXPECT_TRUE(rvl.waitForLog(", Quality: 40, Res: 1152x600, Time: ", 30s, mark));

  // PNG: the browser's bytes, whose size the page and the log announce.
  p = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600&t=png", user);
  pic = httpGet(rvl.url(p.imgPath), user);
  EXPECT_EQ(pic.headers["content-type"], "image/png");
  auto png = readPng(pic.body);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 1152);
  EXPECT_EQ(png->height, 600);
  EXPECT_TRUE(rvl.waitForLog("Got PNG image: " + p.imgPath + ", Size: ", 30s, mark));

  // The whole page: 2000 CSS pixels plus 30.
  p = requestPage(rvl, "url=" + site.url("/tall.html") + "&w=1152&h=0", user);
  EXPECT_EQ(p.width, 1152);
  EXPECT_EQ(p.height, 2030);
  gif = readGif(httpGet(rvl.url(p.imgPath), user).body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->screenH, 2030);
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/tall.html") + ", Height: 2000", 30s, mark));
  EXPECT_NE(p.res.body.find("PageHeight: 2000 PX"), std::string::npos);
  // The tall viewport does not outlive its picture: the next page loads at the default size.
  p = requestPage(rvl, "url=" + site.url("/viewport.html") + "&w=1152&h=600", user);
  ASSERT_FALSE(p.imgPath.empty());
  EXPECT_TRUE(site.reported("1152x600@1"));
  EXPECT_FALSE(site.reports().count("1152x2030@1")) << ::testing::PrintToString(site.reports());

  // Zoom 1.3: the viewport is 886 by 461 CSS pixels at a device scale factor of 1.3.
  p = requestPage(rvl, "url=" + site.url("/viewport.html") + "&w=1152&h=600&z=1.3", user);
  ASSERT_FALSE(p.imgPath.empty());
  // The browser keeps the scale factor as a 32-bit float.
  EXPECT_TRUE(site.reported("886x461@1.2999999523162842"))
      << ::testing::PrintToString(site.reports());
  EXPECT_NEAR(p.width, 1152, 1);
  EXPECT_NEAR(p.height, 600, 1);
}

// The first page of a fresh tab loads in the viewport of its picture, not at the browser's own
// window size: a page that lays itself out once at load would otherwise differ from the same page
// loaded later, or brought back for a click on its older picture.
TEST_F(IsmapE2E, TheFirstPageOfATabLoadsInThePicturesViewport) {
  Site site;
  RvlProcess& rvl = shortDelay();
  const HttpOptions freshUser{.from = "127.0.0.61"};
  Page p = requestPage(rvl, "url=" + site.url("/viewport.html") + "&w=1000&h=500", freshUser);
  ASSERT_EQ(p.res.status, 200) << p.res.error << rvl.log();
  ASSERT_TRUE(site.reported("1000x500@1")) << ::testing::PrintToString(site.reports());
  // Every size the page saw, from its load on, had the picture's width.
  for (const std::string& seen : site.reports()) EXPECT_TRUE(seen.starts_with("1000x")) << seen;
}

TEST_F(IsmapE2E, ClicksThroughTheMap) {
  Site site;
  RvlProcess& rvl = shortDelay();
  const std::size_t mark = rvl.logSize();
  const HttpOptions user{.from = "127.0.0.10"};

  Page p = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600", user);
  ASSERT_FALSE(p.mapPath.empty()) << p.res.body;
  HttpResult click = httpGet(rvl.url(p.mapPath + "?120,45"), user);
  EXPECT_EQ(click.status, 200);
  EXPECT_NE(click.body.find("<TITLE>RVL " + site.url("/target.html")), std::string::npos)
      << click.body;
  EXPECT_TRUE(rvl.waitForLog("ISMAP Request for " + p.mapPath + " [120,45]", 30s, mark));
  EXPECT_TRUE(rvl.waitForLog("RvlReq from ISMAP: {url:" + site.url("/link.html") + " width:1152", 30s, mark));
  EXPECT_TRUE(rvl.waitForLog("Mouse Click 120,45", 30s, mark));
  EXPECT_TRUE(rvl.waitForLog("Landed on: " + site.url("/target.html"), 30s, mark));

  // Queries that are not two integers answer the scanner's result and leave the map as it was (a
  // map request without any query is the old browsers' case, tested with them).
  struct Bad {
    std::string query, body;
  };
  for (const Bad& bad : {Bad{"?120,", "n=1, err=EOF\n"}, Bad{"?120", "n=1, err=unexpected EOF\n"},
                         Bad{"?120;45", "n=1, err=input does not match format\n"},
                         Bad{"?x,y", "n=0, err=expected integer\n"}}) {
    SCOPED_TRACE(bad.query);
    EXPECT_EQ(httpGet(rvl.url(p.mapPath + bad.query), user).body, bad.body);
  }

  // Trailing text is ignored; a zero coordinate is no click: the landed address loads again.
  Page fresh = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600", user);
  Page next;
  next.res = httpGet(rvl.url(fresh.mapPath + "?120,45abc"), user);
  EXPECT_NE(next.res.body.find("<TITLE>RVL " + site.url("/target.html")), std::string::npos);
  fresh = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600", user);
  HttpResult noClick = httpGet(rvl.url(fresh.mapPath + "?0,45"), user);
  EXPECT_NE(noClick.body.find("<TITLE>RVL " + site.url("/link.html")), std::string::npos);
  EXPECT_TRUE(rvl.waitForLog("Processing Navigate Request for " + site.url("/link.html"), 30s, mark));

  // A map that never was: 404, and the UI page to go on from.
  HttpResult none = httpGet(rvl.url("/map/"), user);
  EXPECT_EQ(none.status, 404);
  EXPECT_TRUE(none.body.starts_with(std::string(text::kNoSuchMap) + "/map/<BR>\n")) << none.body;
  EXPECT_NE(none.body.find("NAME=\"url\""), std::string::npos) << none.body;
}

// An old browser shows an earlier page from its own cache on Back, and its user clicks that
// page's picture: the click lands on that page as the picture showed it, a second time too, and
// also once the user's browser context has been closed since. A click far down a whole-page
// picture lands where it was made, below the default viewport.
TEST_F(IsmapE2E, EveryPictureOfTheSessionStaysClickable) {
  FixtureSite site;
  serveClickPages(site);
  site.handle("/deep.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, R"(<html><body style="margin:0;height:2000px;position:relative">
<a href="/target.html" style="position:absolute;left:0;top:1550px;width:400px;height:100px;
display:block;background:#990000"></a></body></html>)");
  });
  site.handle("/colors.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style=\"background:#00ff00\">colours</body></html>");
  });
  site.start();
  RvlOptions options = withFlags({"-s", "300ms"});
  options.env = {{"RVL_USER_IDLE", "4s"}};
  RvlProcess rvl(options);
  auto titled = [&](const HttpResult& res, std::string_view path) {
    return res.body.find("<TITLE>RVL " + site.url(path)) != std::string::npos;
  };

  Page linkPage = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600");
  Page elsewhere = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600");
  ASSERT_FALSE(linkPage.mapPath.empty() || elsewhere.mapPath.empty()) << elsewhere.res.body;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    HttpResult click = httpGet(rvl.url(linkPage.mapPath + "?120,45"));
    EXPECT_EQ(click.status, 200);
    EXPECT_TRUE(titled(click, "/target.html")) << click.body;
    EXPECT_EQ(click.body.find(text::kContextError), std::string::npos) << click.body;
  }

  Page deep = requestPage(rvl, "url=" + site.url("/deep.html") + "&w=1152&h=0");
  ASSERT_EQ(deep.height, 2030) << deep.res.body;
  EXPECT_TRUE(titled(httpGet(rvl.url(deep.mapPath + "?100,1600")), "/target.html"));

  ASSERT_TRUE(rvl.waitForLog("Closing browser context after 4s without use"));
  HttpResult afterClose = httpGet(rvl.url(linkPage.mapPath + "?120,45"));
  EXPECT_TRUE(afterClose.body.starts_with("Your earlier browser session was closed after 4s")) << afterClose.body;
  EXPECT_TRUE(titled(afterClose, "/target.html")) << afterClose.body;
  EXPECT_TRUE(rvl.waitForLog("Loading " + site.url("/link.html") + " again for " + linkPage.mapPath));
}

TEST_F(IsmapE2E, TheUsersLatestMapOutlivesTheExpiry) {
  Site site;
  RvlProcess rvl(withFlags({"-s", "300ms", "-ex", "1s"}));
  Page earlier = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600");
  // The earlier map was last used before its answer came, and a look at it would use it again:
  // its expiry is waited out on the clock (the user reads the page meanwhile).
  const auto earlierUsed = std::chrono::steady_clock::now();
  Page latest = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600");
  ASSERT_FALSE(earlier.mapPath.empty() || latest.mapPath.empty());
  ASSERT_TRUE(rvl::testing::eventually([&] { return std::chrono::steady_clock::now() > earlierUsed + 1100ms; }));

  HttpResult click = httpGet(rvl.url(latest.mapPath + "?120,45"));
  EXPECT_NE(click.body.find("<TITLE>RVL " + site.url("/target.html")), std::string::npos) << click.body;
  HttpResult expired = httpGet(rvl.url(earlier.mapPath + "?120,45"));
  EXPECT_EQ(expired.status, 404);
  EXPECT_TRUE(expired.body.starts_with(std::string(text::kNoSuchMap) + earlier.mapPath + "<BR>\n")) << expired.body;
}

TEST_F(IsmapE2E, NoDelKeepsEverythingAndOtherTypesFileNoPicture) {
  Site site;
  RvlProcess rvl(withFlags({"-n", "-t", "bmp", "-s", "0"}));

  Page p = requestPage(rvl, "url=" + site.url("/link.html") + "&w=1152&h=600&t=zif");
  ASSERT_FALSE(p.imgPath.empty()) << p.res.body;
  HttpResult first = httpGet(rvl.url(p.imgPath)), second = httpGet(rvl.url(p.imgPath));
  EXPECT_EQ(first.headers["content-type"], "image/gif");
  EXPECT_EQ(first.body, second.body);
  EXPECT_FALSE(first.body.empty());

  for (int i = 0; i < 2; ++i) {
    HttpResult click = httpGet(rvl.url(p.mapPath + "?120,45"));
    EXPECT_NE(click.body.find("<TITLE>RVL " + site.url("/target.html")), std::string::npos);
  }

  // -t bmp with no type in the form: the picture link ends in .bmp, with no size and 0 by 0.
  Page bmp = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600");
  ASSERT_TRUE(bmp.imgPath.ends_with(".bmp")) << bmp.res.body;
  EXPECT_EQ(bmp.width, 0);
  EXPECT_EQ(bmp.height, 0);
  EXPECT_NE(bmp.res.body.find(", Size:  PageHeight: "), std::string::npos);
  EXPECT_EQ(httpGet(rvl.url(bmp.imgPath)).body, std::string(text::kNoSuchImage) + bmp.imgPath + "\n");
}

// -s auto: a page whose content comes from a request answered 800 ms after the load is captured
// with that content, also as a whole page that it made taller; a page that keeps changing is
// captured when the bound passes.
TEST_F(IsmapE2E, AutoDelayWaitsForLateContentWithinItsBound) {
  FixtureSite site;
  site.handle("/late.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, R"(<html><body style="margin:0;background:#ffffff"><script>
addEventListener('load', () => fetch('/late-data').then((r) => r.text()).then((t) => {
  const d = document.createElement('div');
  d.style.cssText = 'height:1200px;background:#' + t;
  document.body.appendChild(d);
}));
</script></body></html>)");
  });
  site.handle("/late-data", [](http::ResponseWriter& w, const http::Request&) {
    std::this_thread::sleep_for(800ms);
    w.write("ff0000");
  });
  site.handle("/restless.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, R"(<html><body><div id="t"></div><script>
setInterval(() => { document.getElementById('t').textContent = Date.now(); }, 50);
</script></body></html>)");
  });
  site.start();
  RvlProcess rvl(withFlags({"-s", "auto"}));

  Page p = requestPage(rvl, "url=" + site.url("/late.html") + "&w=1152&h=600");
  ASSERT_FALSE(p.imgPath.empty()) << p.res.body << rvl.log();
  auto gif = readGif(httpGet(rvl.url(p.imgPath)).body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_TRUE(gif->usedColours().count(0xFF0000)) << rvl.log();
  EXPECT_TRUE(rvl.waitForLog("Page quiet after "));

  p = requestPage(rvl, "url=" + site.url("/late.html") + "&w=1152&h=0");
  ASSERT_FALSE(p.imgPath.empty()) << p.res.body;
  EXPECT_EQ(p.height, 1230) << rvl.log();
  EXPECT_NE(p.res.body.find("PageHeight: 1200 PX"), std::string::npos);
  gif = readGif(httpGet(rvl.url(p.imgPath)).body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->screenH, 1230);
  EXPECT_TRUE(gif->usedColours().count(0xFF0000));

  p = requestPage(rvl, "url=" + site.url("/restless.html") + "&w=1152&h=600");
  ASSERT_FALSE(p.imgPath.empty()) << p.res.body;
  EXPECT_TRUE(rvl.waitForLog("Page not quiet within 5s: captured as it is")) << rvl.log();
}

TEST_F(IsmapE2E, BrowserKilledDuringCaptureReportsAndRecovers) {
  Site site;
  RvlProcess rvl(withFlags({"-s", "3s"}));

  std::thread killer([&] {
    // The delay runs between the measurement and the screenshot.
    if (!rvl.waitForLog("Landed on: ", 60s)) return;
    pid_t browser = browserOf(rvl);
    if (browser > 0) ::kill(browser, SIGKILL);
  });
  HttpResult res = httpGet(rvl.url("/?url=" + site.url("/colors.html") + "&w=1152&h=600"));
  killer.join();
  // One sentence, then the page with the address kept for Go, and no picture.
  EXPECT_TRUE(res.body.starts_with(std::string(text::kBrowserStartedAgain) + "<BR>\n<HTML>")) << res.body << rvl.log();
  EXPECT_NE(res.body.find("VALUE=\"" + site.url("/colors.html") + "\""), std::string::npos) << res.body;
  EXPECT_EQ(res.body.find("TYPE=\"IMAGE\""), std::string::npos) << res.body;
  EXPECT_TRUE(rvl.waitForLog(std::string(text::kContextError) + std::string(text::kContextCanceled)));

  // The next request starts a fresh browser and works.
  Page p = requestPage(rvl, "url=" + site.url("/colors.html") + "&w=1152&h=600&t=png");
  EXPECT_FALSE(p.imgPath.empty()) << p.res.body;
}

}  // namespace
}  // namespace rvl::e2e
