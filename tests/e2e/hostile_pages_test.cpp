// Pages that break the read of html mode: text that is not valid Unicode is shown, a page that
// hangs while it is read costs its tab and renderer (no core stays busy after the answer), and a
// page that breaks the reading script is answered with what went wrong, above the form.

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

using namespace std::chrono_literals;

// Half an emoji: a script cuts 'Great news' + U+1F600 between its two UTF-16 halves.
constexpr std::string_view kHalfEmoji =
    "<title>x</title><p id=t>?</p><script>const cut = 'Great news \\u{1F600}'.substring(0, 12);"
    "document.title = cut; document.getElementById('t').textContent = cut + ' and the rest';</script>";

// The pid of every renderer process of the browser `root`.
std::set<pid_t> renderersOf(pid_t root) {
  std::set<pid_t> tree{root}, renderers;
  // Parents come before their children in /proc often but not always: repeat until nothing joins.
  for (bool grew = true; grew;) {
    grew = false;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return renderers;
    while (dirent* e = ::readdir(proc)) {
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0 || tree.contains(pid)) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      pid_t parent = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || !tree.contains(parent)) continue;
      tree.insert(pid);
      grew = true;
      std::ifstream cmd("/proc/" + std::string(e->d_name) + "/cmdline");
      std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
      if (args.find("--type=renderer") != std::string::npos && state != 'Z') renderers.insert(pid);
    }
    ::closedir(proc);
  }
  return renderers;
}

class HostilePages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new FixtureSite;
    site->handle("/half-emoji.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, kHalfEmoji); });
    site->handle("/a.html", [](http::ResponseWriter& w, const http::Request&) { answerHtml(w, "<p>fixture page A</p>"); });
    // Each breaks what reading the page relies on once the page has loaded.
    auto breaking = [](std::string script) {
      return [script](http::ResponseWriter& w, const http::Request&) {
        answerHtml(w, "<p>hostile</p><script>onload = () => { " + script + " };</script>");
      };
    };
    site->handle("/endless-style.html", breaking("getComputedStyle = () => { for (;;) {} };"));
    site->handle("/status-text.html",
                 breaking("performance.getEntriesByType = () => [{responseStatus: 'fine'}];"));
    site->handle("/join-number.html", breaking("Array.prototype.join = function () { return 5; };"));
    site->handle("/style-throws.html",
                 breaking("getComputedStyle = () => { throw new TypeError('styles are gone'); };"));
    site->start();
    rvl = new RvlProcess({.args = {"-s", "0"}, .env = {{"RVL_COMMAND_TIMEOUT", "5s"}}});
  }
  static void TearDownTestSuite() {
    delete rvl;
    delete site;
  }

  static HttpResult page(const std::string& mode, const std::string& path) {
    return httpGet(rvl->url("/?m=" + mode + "&w=400&h=300&t=png&url=" + queryEscape(site->url(path))), {.timeout = 60s});
  }
  static std::string form(const std::string& path) { return "VALUE=\"" + site->url(path) + "\""; }

  static FixtureSite* site;
  static RvlProcess* rvl;
};
FixtureSite* HostilePages::site = nullptr;
RvlProcess* HostilePages::rvl = nullptr;

// The browser sends half an emoji as an escape that a strict parser rejects; it is read as U+FFFD
// and the page converts (and is captured) at once instead of waiting out a deadline.
TEST_F(HostilePages, HalfAnEmojiIsShown) {
  HttpResult html = page("html", "/half-emoji.html");
  EXPECT_EQ(html.status, 200) << html.body;
  EXPECT_NE(html.body.find("Great news"), std::string::npos) << html.body;
  EXPECT_NE(html.body.find(" and the rest"), std::string::npos) << html.body;
  EXPECT_EQ(html.body.find(text::kContextError), std::string::npos) << html.body;

  MapPage map = requestPage(*rvl, "url=" + site->url("/half-emoji.html") + "&w=400&h=300&t=png");
  EXPECT_EQ(map.res.status, 200) << map.res.body;
  EXPECT_FALSE(map.imgPath.empty()) << map.res.body;
  EXPECT_EQ(rvl->log().find("timed out"), std::string::npos) << rvl->log();
}

// A read that never ends costs the tab as a hung action does: the user reads why above the form,
// and the page's renderer is ended at once rather than spinning until the user's next request.
TEST_F(HostilePages, APageThatHangsTheReadLosesItsRenderer) {
  ASSERT_EQ(page("html", "/a.html").status, 200);
  HttpResult hung = page("html", "/endless-style.html");
  std::set<pid_t> renderers = renderersOf(browserOf(*rvl));
  EXPECT_EQ(hung.status, 500);
  EXPECT_EQ(hung.body.rfind(std::string(text::kPageStoppedAnswering) + "<BR>\n", 0), 0u) << hung.body;
  EXPECT_NE(hung.body.find(form("/endless-style.html")), std::string::npos) << hung.body;
  EXPECT_TRUE(rvl->waitForLog("Runtime.evaluate timed out after 5 seconds"));
  EXPECT_TRUE(rvl->waitForLog(text::kCreatedNewTab));
  // The hung page's renderer is gone (crashed by RVL), while no new page was asked for.
  EXPECT_TRUE(testing::eventually([&] {
    std::set<pid_t> now = renderersOf(browserOf(*rvl));
    return std::ranges::any_of(renderers, [&](pid_t p) { return !now.contains(p); });
  }));
  EXPECT_EQ(page("html", "/a.html").status, 200);
}

// A page that breaks the reading script is answered at once with what went wrong and the form.
TEST_F(HostilePages, ABrokenReadSaysWhatWentWrong) {
  const struct {
    const char* path;
    const char* line;
  } cases[] = {
      // The line is HTML: its apostrophes are escaped.
      {"/status-text.html", "the page could not be read: the page&#39;s script returned a text as the page&#39;s status"},
      {"/join-number.html", "the page could not be read: the page&#39;s script returned a number as the page&#39;s html"},
      {"/style-throws.html", "the page could not be read: TypeError: styles are gone"},
  };
  for (const auto& c : cases) {
    HttpResult res = page("html", c.path);
    EXPECT_EQ(res.status, 500) << c.path;
    EXPECT_NE(res.body.find(std::string(c.line) + "<BR>\n"), std::string::npos) << res.body;
    EXPECT_NE(res.body.find(form(c.path)), std::string::npos) << res.body;
  }
}

}  // namespace
}  // namespace rvl::e2e
