// The wait for a page that is done, with the default -s: what scripts draw after the load is in
// the picture (its pixels) and in the html answer, whether it comes from a timer with nothing
// before it, from a fetched index built up in steps, on a canvas, or beside a tracker image that
// never loads; a page that never stops animating is captured when the limit passes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/foreign_images.h"

namespace rvl::e2e {
namespace {

using namespace std::chrono_literals;
using rvl::testing::readGif;

struct LateCase {
  const char* path;
  std::uint32_t colour;  // painted only once the content is there
  const char* text;      // in the html answer once the content is there; null for a canvas
};

// Each page paints its colour only with its finished content; before that it shows white.
const std::vector<LateCase> kLateCases = {
    {"/timer.html", 0xFF0000, "written by the timer"},
    {"/steps.html", 0x00FF00, "40 results"},
    {"/canvas.html", 0x0000FF, nullptr},
    {"/tracker.html", 0xFF00FF, "shown beside the tracker"},
};

class Settle : public ::testing::Test {
 protected:
  void SetUp() override {
    site.handle("/timer.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0"><div id="c"></div><script>
addEventListener('load', () => setTimeout(() => {
  const d = document.getElementById('c');
  d.textContent = 'written by the timer';
  d.style.cssText = 'height:300px;background:#ff0000';
}, 800));
</script></body></html>)");
    });
    // Like a documentation site's search page: an index fetched after the load, its results
    // written a few at a time, and the heading last.
    site.handle("/steps.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0"><h1 id="h">Searching</h1><ul id="r"></ul><script>
addEventListener('load', () => fetch('/index.json').then((r) => r.json()).then((index) => {
  let i = 0;
  const step = () => {
    for (let k = 0; k < 4 && i < index.length; k++, i++) {
      const li = document.createElement('li');
      li.textContent = index[i];
      document.getElementById('r').appendChild(li);
    }
    if (i < index.length) return setTimeout(step, 120);
    const h = document.getElementById('h');
    h.textContent = index.length + ' results';
    h.style.cssText = 'height:300px;background:#00ff00';
  };
  step();
}));
</script></body></html>)");
    });
    site.handle("/index.json", [](http::ResponseWriter& w, const http::Request&) {
      std::this_thread::sleep_for(300ms);
      std::string list;
      for (int i = 0; i < 40; i++) list += fmt::format("{}\"entry {}\"", i ? "," : "", i);
      w.setHeader("Content-Type", "application/json");
      w.write("[" + list + "]");
    });
    site.handle("/canvas.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0"><canvas id="c" width="400" height="300"></canvas><script>
addEventListener('load', () => setTimeout(() => {
  const g = document.getElementById('c').getContext('2d');
  g.fillStyle = '#0000ff';
  g.fillRect(0, 0, 400, 300);
}, 500));
</script></body></html>)");
    });
    // The tracker is added after the load, as trackers are, and its server never answers.
    site.handle("/tracker.html", [this](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, fmt::format(R"(<html><body style="margin:0">
<div style="height:300px;background:#ff00ff">shown beside the tracker</div><script>
addEventListener('load', () => {{ const i = new Image(1, 1); i.src = '{}'; document.body.appendChild(i); }});
</script></body></html>)", silent.url()));
    });
    site.handle("/restless.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0"><canvas id="c" width="400" height="300"></canvas>
<p>still drawing</p><script>
const g = document.getElementById('c').getContext('2d');
let t = 0;
const frame = () => { g.fillStyle = 'hsl(' + (t++ % 360) + ',80%,50%)'; g.fillRect(0, 0, 400, 300); requestAnimationFrame(frame); };
frame();
</script></body></html>)");
    });
    site.start();
  }

  // Both cases use one rvl with the default settings, each as a user of its own (`from`), and
  // read its log from where it stood when they began.
  static RvlProcess& shared() { return suiteRvl.get({}); }
  static void TearDownTestSuite() { suiteRvl.reset(); }

  SilentServer silent;
  FixtureSite site;

 private:
  static inline SharedRvl suiteRvl;
};

TEST_F(Settle, ContentDrawnAfterTheLoadIsInThePictureAndTheHtmlAnswer) {
  RvlProcess& rvl = shared();
  const std::size_t mark = rvl.logSize();
  const HttpOptions user{.from = "127.0.0.7"};
  for (const LateCase& c : kLateCases) {
    SCOPED_TRACE(c.path);
    MapPage p = requestPage(rvl, "url=" + site.url(c.path) + "&w=640&h=400", user);
    ASSERT_FALSE(p.imgPath.empty()) << p.res.body << rvl.log();
    auto gif = readGif(httpGet(rvl.url(p.imgPath), user).body);
    ASSERT_TRUE(gif) << gif.error();
    EXPECT_TRUE(gif->usedColours().contains(c.colour)) << rvl.log(mark);

    if (c.text == nullptr) continue;
    HttpResult html = httpGet(rvl.url("/?m=html&url=" + site.url(c.path)), user);
    EXPECT_EQ(html.status, 200);
    EXPECT_NE(html.body.find(c.text), std::string::npos) << html.body;
  }
  EXPECT_TRUE(rvl.waitForLog("Page quiet after ", 30s, mark));
}

// It comes back at the limit, in both modes, and the log says so.
TEST_F(Settle, APageThatNeverSettlesIsCapturedAtTheLimit) {
  RvlProcess& rvl = shared();
  const std::size_t mark = rvl.logSize();
  const HttpOptions user{.from = "127.0.0.8"};
  MapPage p = requestPage(rvl, "url=" + site.url("/restless.html") + "&w=640&h=400", user);
  ASSERT_FALSE(p.imgPath.empty()) << p.res.body;
  EXPECT_TRUE(rvl.waitForLog("Page not quiet within 5s: captured as it is", 30s, mark)) << rvl.log(mark);

  HttpResult html = httpGet(rvl.url("/?m=html&url=" + site.url("/restless.html")), user);
  EXPECT_NE(html.body.find("still drawing"), std::string::npos) << html.body;
}

}  // namespace
}  // namespace rvl::e2e
