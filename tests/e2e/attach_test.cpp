// RVL attached to a browser that it did not start (-b with a DevTools address), as when the
// browser runs on another machine or in a container: pages load through it, RVL starts no
// browser of its own, and a browser that went away answers a Context error at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

namespace fs = std::filesystem;

// A headless Chromium of the test's own, its DevTools on a free port of 127.0.0.1.
class OwnBrowser {
 public:
  OwnBrowser() : port_(freePort()) {
    dir_ = fs::temp_directory_path() / ("rvl-attach-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      std::string port = "--remote-debugging-port=" + std::to_string(port_);
      std::string profile = "--user-data-dir=" + dir_.string();
      // Chromium refuses to run as root inside its sandbox.
      const char* sandbox = ::geteuid() == 0 ? "--no-sandbox" : "--no-first-run";
      ::execlp("chromium", "chromium", "--headless", "--no-first-run", sandbox, port.c_str(), profile.c_str(),
               "--remote-debugging-address=127.0.0.1", "about:blank", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~OwnBrowser() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Waits until it answers its DevTools version page.
  bool ready() const {
    return rvl::testing::eventually([&] { return httpGet(address() + "/json/version", {.timeout = 5s}).status == 200; },
                                    60s);
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::uint16_t port_;
  fs::path dir_;
  pid_t pid_ = -1;
};

TEST(Attach, PagesLoadInABrowserRvlDidNotStart) {
  OwnBrowser browser;
  ASSERT_TRUE(browser.ready());
  FixtureSite site;
  site.handle("/green.html", [](http::ResponseWriter& w, const http::Request&) {
    answerHtml(w, "<html><body style='background:#00ff00'>attached</body></html>");
  });
  site.start();
  RvlProcess rvl({.args = {"-b", browser.address(), "-s", "0"}});

  MapPage page = requestPage(rvl, "url=" + site.url("/green.html") + "&w=400&h=300&t=png");
  EXPECT_EQ(page.res.body.find(text::kContextError), std::string::npos) << page.res.body;
  EXPECT_FALSE(page.imgPath.empty()) << page.res.body;
  EXPECT_EQ(httpGet(rvl.url(page.imgPath)).status, 200);
  EXPECT_TRUE(rvl.waitForLog("Attached to the browser at " + browser.address()));
  EXPECT_EQ(browserOf(rvl), -1) << "rvl started a browser of its own";

  // Its DevTools address lists every user's tab and drives them: it is never loaded as a page,
  // in either mode, even with the loopback open (-block none, the harness's own).
  const std::string tabs = browser.address() + "/json/list";
  for (const std::string& query : {"m=html&url=" + queryEscape(tabs), "url=" + queryEscape(tabs)}) {
    HttpResult refused = httpGet(rvl.url("/?" + query), {.timeout = 90s});
    EXPECT_EQ(refused.status, 403) << query << "\n" << refused.body;
    EXPECT_EQ(refused.body.find("webSocketDebuggerUrl"), std::string::npos) << refused.body;
  }

  // The browser goes away: the next request says so at once, and RVL starts none in its place.
  browser.stop();
  HttpResult gone = httpGet(rvl.url("/?url=" + site.url("/green.html") + "&w=400&h=300"), {.timeout = 90s});
  EXPECT_EQ(gone.status, 200) << gone.error;
  EXPECT_TRUE(gone.body.starts_with(std::string(text::kBrowserDidNotStart) + "<BR>\n")) << gone.body;
  EXPECT_TRUE(rvl.running());
  EXPECT_EQ(browserOf(rvl), -1);
  EXPECT_EQ(rvl.stop(), 1);
}

}  // namespace
}  // namespace rvl::e2e
