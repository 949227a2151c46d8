// The real binary under pressure: connections past its cap, stops that race,
// and client values that try to forge log lines. No browser work: every address is short.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <memory>

#include "harness.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

constexpr std::string_view kRefused = "HTTP/1.1 503 Service Unavailable\r\n";

int count(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Limits, RefusedConnectionsGet503AndTheProcessLives) {
  RvlProcess rvl({.args = {"-mc", "3"}});
  ASSERT_TRUE(rvl.waitForLog("Connection cap: 3 (open-file limit "));
  // Three connections served and kept open; the harness's own readiness probe may still hold a
  // place for a moment, so a refused one is tried again.
  auto openServed = [&] {
    std::unique_ptr<RawConnection> c;
    bool served = rvl::testing::eventually([&] {
      c = std::make_unique<RawConnection>(rvl.port());
      return c->send("GET /?url=x HTTP/1.1\r\nHost: x\r\n\r\n") &&
             c->readUntil("</HTML>", 20s).find("</HTML>") != std::string::npos;
    });
    return served ? std::move(c) : std::unique_ptr<RawConnection>();
  };
  auto a = openServed();
  auto b = openServed();
  auto c = openServed();
  ASSERT_TRUE(a && b && c);
  // Refusals are immediate, so the probe's lingering place may have made a refusal of its own
  // above; the burst below is the one that must be logged once.
  const std::size_t burst = rvl.log().size();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(rawExchange(rvl.port(), "GET / HTTP/1.0\r\n\r\n").starts_with(kRefused));
  }
  EXPECT_TRUE(rvl.waitForLog("3 connections at once, the most allowed; answering 503", 5s));
  const int burstLines = count(rvl.log().substr(burst), "answering 503");

  a.reset();  // room again once a connection ends
  std::string served;
  rvl::testing::eventually([&] {
    served = rawExchange(rvl.port(), "GET /?url=x HTTP/1.0\r\n\r\n");
    return served.ends_with("</HTML>\n");
  });
  EXPECT_TRUE(served.ends_with("</HTML>\n")) << served;
  EXPECT_EQ(rvl.stop(), 1);
  EXPECT_EQ(burstLines, 1) << rvl.log();  // logged once
}

TEST(Stop, ConcurrentShutdownRequestsEndTheProcess) {
  for (int stops : {2, 3}) {
    RvlProcess rvl;
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < stops; ++i) {
      replies.push_back(std::async(std::launch::async, [&] {
        return rawExchange(rvl.port(), "GET /shutdown/ HTTP/1.1\r\nHost: x\r\n\r\n", 30s);
      }));
    }
    EXPECT_EQ(rvl.waitExit(60s), 1) << stops;
    for (auto& r : replies) {
      std::string reply = r.get();
      // HTTP/1.1 and still a whole body: its length is announced, no chunks left open.
      EXPECT_NE(reply.find("Content-Length: 21\r\n"), std::string::npos) << reply;
      EXPECT_EQ(reply.find("chunked"), std::string::npos) << reply;
      EXPECT_TRUE(reply.ends_with("\r\n\r\nShutting down RVL...\n")) << reply;
    }
  }
}

TEST(Stop, SignalDuringAStopEndsTheProcess) {
  RvlProcess rvl;
  RawConnection c(rvl.port());
  ASSERT_TRUE(c.send("GET /shutdown/ HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(rvl.waitForLog("Shutdown Request for /shutdown/"));
  ASSERT_EQ(::kill(rvl.pid(), SIGTERM), 0);
  EXPECT_EQ(rvl.waitExit(60s), 1);
  EXPECT_TRUE(rvl.waitForLog("Interrupt - shutting down.", 1s));
}

TEST(Log, ClientValuesCannotForgeLines) {
  RvlProcess rvl;
  const std::string forged = "2020/01/01 00:00:00 fake.cpp:1: FORGED LOG LINE";
  auto page = httpGet(rvl.url("/x%0A2020/01/01%2000:00:00%20fake.cpp:1:%20FORGED%20LOG%20LINE"
                              "?Fn=%00%0a%1b[2J&url=ab"));
  EXPECT_EQ(page.status, 200);
  ASSERT_TRUE(rvl.waitForLog("RvlReq from UI Form"));
  std::string log = rvl.log();
  EXPECT_NE(log.find(" Page Request for /x\\n" + forged + " ["), std::string::npos) << log;
  EXPECT_NE(log.find("buttons:\\x00\\n\\x1b[2J "), std::string::npos) << log;
  EXPECT_EQ(log.find("\n" + forged), std::string::npos) << log;
  EXPECT_EQ(log.find('\0'), std::string::npos);
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  EXPECT_EQ(rvl.stop(), 1);
}

TEST(Limits, APictureSizeNoPictureCanHaveIsRefusedBeforeTheBrowserWorks) {
  RvlProcess rvl;
  struct Case {
    const char* query;
    const char* error;
  } cases[] = {
      {"w=16000&h=16000", "picture too wide: 16000 px, at most 2048"},
      {"w=1152&h=70000&t=png", "picture too tall: 70000 px, at most 65535"},
      {"w=1152&h=65501&t=jpg", "picture too tall: 65501 px, at most 65500"},
      {"w=1152&h=600&z=50", "zoom too large: 50, at most 10"},
  };
  for (const Case& c : cases) {
    auto page = httpGet(rvl.url(std::string("/?url=http://127.0.0.1:9/x&") + c.query));
    EXPECT_TRUE(page.body.starts_with(std::string(text::kPictureError) + c.error + "<BR>\n")) << page.body;
    EXPECT_NE(page.body.find("<FORM"), std::string::npos) << c.query;  // to try another size
    EXPECT_EQ(page.headers["content-type"], "text/html") << c.query;
  }
  EXPECT_EQ(browserOf(rvl), -1);  // no browser was started for any of them
  EXPECT_EQ(rvl.log().find("Processing Navigate Request"), std::string::npos) << rvl.log();
  EXPECT_EQ(rvl.stop(), 1);
}

}  // namespace
}  // namespace rvl::e2e
