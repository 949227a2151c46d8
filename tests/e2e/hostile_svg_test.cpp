// html mode with drawings that once took the proxy down (tests/support/svg_cases.h): through the
// real binary and Chromium, the proxy answers the page with each such image's alt text in its
// place, logs one line why, keeps drawing ordinary SVG and stays up for the next user.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"
#include "support/foreign_images.h"
#include "support/svg_cases.h"
#include "support/worker_states.h"
#include "util/base64.h"

namespace rvl::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using rvl::queryEscape;

void reply(http::ResponseWriter& w, std::string_view type, std::string_view body) {
  w.setHeader("Content-Type", type);
  w.writeHeader(200);
  w.write(body);
}

// The most memory the process has held, in kB.
long peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

class HostileSvg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new FixtureSite;
    const std::string fontPage = "<p>big <img src=\"data:image/svg+xml;base64," +
                                 base64::encode(testing::hugeFontSvg()) + "\" alt=\"huge-font\"> end</p>";
    site->handle("/font.html", [fontPage](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html", fontPage);
    });
    site->handle("/mixed.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html",
            "<p>kernel <img src=\"/kernel.svg\" alt=\"big-kernel\"> entities <img src=\"/bomb.svg\" alt=\"entity-bomb\">"
            " fine <img src=\"/fine.svg\" alt=\"fine-drawing\"> end</p>");
    });
    site->handle("/noise.html", [](http::ResponseWriter& w, const http::Request&) {
      reply(w, "text/html", "<p>noise <img src=\"/noise.svg\" alt=\"endless-noise\"> end</p>");
    });
    for (auto [path, svg] : {std::pair{"/kernel.svg", testing::bigKernelSvg()},
                             std::pair{"/bomb.svg", testing::entityBombSvg()},
                             std::pair{"/fine.svg", testing::ordinarySvg()},
                             std::pair{"/noise.svg", testing::endlessTurbulenceSvg()}}) {
      site->handle(path, [svg](http::ResponseWriter& w, const http::Request&) { reply(w, "image/svg+xml", svg); });
    }
    site->start();
    rvl = new RvlProcess({.args = {"-s", "0"}});
  }
  static void TearDownTestSuite() {
    delete rvl;
    delete site;
  }

  static HttpResult page(const std::string& path) {
    return httpGet(rvl->url("/?m=html&t=png&s=200&url=" + queryEscape(site->url(path))), {.timeout = 120s});
  }

  static FixtureSite* site;
  static RvlProcess* rvl;
};
FixtureSite* HostileSvg::site = nullptr;
RvlProcess* HostileSvg::rvl = nullptr;

TEST_F(HostileSvg, AbortingDrawingsAndEntitiesCostOneImageEach) {
  HttpResult font = page("/font.html");
  ASSERT_EQ(font.status, 200) << font.error;
  EXPECT_THAT(font.body, HasSubstr("big huge-font end"));
  EXPECT_TRUE(rvl->waitForLog(
      "Error scaling down image: image decode problem: svg: the image worker died of signal SIGABRT (Aborted)", 5s));

  HttpResult mixed = page("/mixed.html");
  ASSERT_EQ(mixed.status, 200) << mixed.error;
  EXPECT_THAT(mixed.body, HasSubstr("kernel big-kernel entities entity-bomb fine <img"));
  // The entities never reach a worker: the sniff refuses them.
  EXPECT_TRUE(rvl->waitForLog("image decode problem: unknown content type: text/xml; charset=utf-8", 5s));
  std::smatch fine;
  ASSERT_TRUE(std::regex_search(mixed.body, fine, std::regex(R"re(<img src="(/imgz/[^"]+)" alt="fine-drawing")re")))
      << mixed.body;
  auto drawn = testing::readPicture(httpGet(rvl->url(fine[1].str())).body);
  ASSERT_TRUE(drawn) << drawn.error();
  EXPECT_EQ(drawn->width, 40);
  EXPECT_EQ(drawn->height, 20);
  EXPECT_EQ(drawn->topLeft, (testing::Rgb{255, 0, 0}));

  EXPECT_TRUE(rvl->running());
  // The proxy itself never held the expanded entities (10 GB); a gigabyte covers the sanitizers.
  EXPECT_LT(peakKb(rvl->pid()), 1'000'000);
}

TEST_F(HostileSvg, EndlessNoiseIsStoppedAtItsLimitAndFreesTheCore) {
  HttpResult noise = page("/noise.html");
  ASSERT_EQ(noise.status, 200) << noise.error;
  EXPECT_THAT(noise.body, HasSubstr("noise endless-noise end"));
  // CPU time normally runs out first; on a machine busy enough the wall clock does.
  std::string log;
  rvl::testing::eventually([&] {
    log = rvl->log();
    return log.find("svg: the image worker used up its 5 s of CPU time") != std::string::npos ||
           log.find("svg: the image worker took longer than 10 s and was stopped") != std::string::npos;
  }, 10s);
  EXPECT_THAT(log, ::testing::AnyOf(HasSubstr("svg: the image worker used up its 5 s of CPU time"),
                                    HasSubstr("svg: the image worker took longer than 10 s and was stopped")));
  bool idle = rvl::testing::eventually([&] {
    auto states = testing::workerStates(rvl->pid());
    return std::none_of(states.begin(), states.end(), [](char s) { return s == 'R'; });
  });
  EXPECT_TRUE(idle) << "a worker still computes after the answer";
}

}  // namespace
}  // namespace rvl::e2e
