// The proxy as 1990s-class browsers drive it, over raw HTTP/1.0 without Host: a form sent by
// Enter, clicks that come without a position or as an image input, text posted in ISO-8859-1
// or UTF-8 and typed into a real page, and a failed load followed by Go.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

// A page whose top-left corner links to a target, and a page with a focused text field that
// reports every change of its value to /typed. The reports run side by side on several
// connections and may arrive out of order, so each carries its number and the latest one counts.
class Site {
 public:
  Site() {
    serveClickPages(site_);
    site_.handle("/field.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"html(<html><head><meta charset="utf-8"></head><body>
<input id="k" oninput="fetch('/typed?' + (++changes) + '&' + encodeURIComponent(this.value))">
<script>var changes = 0; document.getElementById('k').focus();</script></body></html>)html");
    });
    site_.handle("/typed", [this](http::ResponseWriter& w, const http::Request& r) {
      std::string_view query = r.rawQuery;
      auto amp = query.find('&');
      long number = amp == std::string_view::npos ? 0 : std::atol(std::string(query.substr(0, amp)).c_str());
      std::lock_guard lock(mu_);
      if (number > reported_) {
        reported_ = number;
        typed_ = queryUnescape(query.substr(amp + 1)).value_or("?");
      }
      w.write("ok");
    });
    site_.start();
  }

  std::string url(std::string_view path) const { return site_.url(path); }

  // Waits until the field reports `value`; returns what it holds last.
  std::string waitTyped(const std::string& value) {
    rvl::testing::eventually([&] {
      std::lock_guard lock(mu_);
      return typed_ == value;
    });
    std::lock_guard lock(mu_);
    return typed_;
  }

 private:
  FixtureSite site_;
  std::mutex mu_;
  std::string typed_;   // the value of the latest report
  long reported_ = 0;   // its number
};

struct Reply {
  std::string head, body;
};

// One request as an HTTP/1.0 browser sends it: no Host, the answer ends when the server closes.
// `from` is the browser's address, and so the user it is to RVL.
Reply exchange(const RvlProcess& rvl, const std::string& method, const std::string& target,
               const std::string& body = "", const std::string& userAgent = "", const char* from = "127.0.0.1") {
  std::string request = method + " " + target + " HTTP/1.0\r\n";
  if (!userAgent.empty()) request += "User-Agent: " + userAgent + "\r\n";
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  RawConnection c(rvl.port(), from);
  std::string raw = c.send(request + "\r\n" + body) ? c.readAll(120s) : std::string();
  auto split = raw.find("\r\n\r\n");
  if (split == std::string::npos) return {raw, ""};
  return {raw.substr(0, split), raw.substr(split + 4)};
}

std::string mapPathOf(const std::string& page) {
  static const std::regex input(
      R"re(<INPUT TYPE="IMAGE" NAME="(/map/[2-9A-HJ-NP-Za-km-z]{22}\.map)" SRC="/img/)re");
  std::smatch m;
  return std::regex_search(page, m, input) ? std::string(m[1]) : "";
}

std::string titleOf(const std::string& page) {
  static const std::regex title("<TITLE>RVL ([^<]*)</TITLE>");
  std::smatch m;
  return std::regex_search(page, m, title) ? std::string(m[1]) : "";
}

// The query that a browser which submits on Enter sends for the page's first form, the address
// form (GET): its one text field replaced by `url` and its hidden fields. It has no button, so
// that Lynx, w3m and Links submit it on Enter too.
std::string enterSubmission(const std::string& page, const std::string& url) {
  static const std::regex addressForm(R"re(<FORM ACTION="/" METHOD="GET">([\s\S]*?)</FORM>)re");
  static const std::regex control(R"re(<INPUT TYPE="(\w+)" NAME="([^"]*)" VALUE="([^"]*)")re");
  std::smatch form;
  if (!std::regex_search(page, form, addressForm)) return "";
  const std::string controls = form[1];
  std::string query;
  int textFields = 0, buttons = 0;
  for (auto it = std::sregex_iterator(controls.begin(), controls.end(), control); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string value = m[3];
    if (m[1] == "TEXT") ++textFields, value = url;
    if (m[1] == "SUBMIT") ++buttons;
    query += (query.empty() ? "" : "&") + queryEscape(m[2].str()) + "=" + queryEscape(value);
  }
  EXPECT_EQ(textFields, 1) << "Enter submits only a form with one text field";
  EXPECT_EQ(buttons, 0);
  return query;
}

const std::string kLynx = "Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.8";
const std::string kLinksText = "Links (2.28; Linux 6.1.0 x86_64; GNU C 12.2; text)";

// The text cases share one rvl without a capture delay, each as a user of its own that reads the
// log from where it stood when the case began; the case with a delay has its own.
class OldBrowsers : public ::testing::Test {
 protected:
  static RvlProcess& shared() { return suiteRvl.get({.args = {"-s", "0"}}); }
  static void TearDownTestSuite() { suiteRvl.reset(); }

 private:
  static inline SharedRvl suiteRvl;
};

TEST_F(OldBrowsers, EnterLoadsAndClicksComeWithOrWithoutPosition) {
  Site site;
  RvlProcess rvl({.args = {"-s", "200ms"}});

  // Enter in the address form asks for a GET address, which loads the page; asking for it again
  // (Back, Reload, a bookmark) loads it again.
  Reply start = exchange(rvl, "GET", "/");
  ASSERT_NE(start.body.find("<FORM"), std::string::npos) << start.head << start.body;
  const std::string address = "/?" + enterSubmission(start.body, site.url("/link.html"));
  Reply go = exchange(rvl, "GET", address);
  EXPECT_EQ(titleOf(go.body), site.url("/link.html")) << go.body;
  EXPECT_EQ(rvl.log().find(" Button Go"), std::string::npos);  // the address form has no button
  Reply plain = exchange(rvl, "GET", address);
  EXPECT_EQ(titleOf(plain.body), site.url("/link.html")) << plain.body;
  const std::string mapPath = mapPathOf(plain.body);
  ASSERT_FALSE(mapPath.empty()) << plain.body;

  // A map request without a query shows the page again with a hint; the map is not used up.
  Reply again = exchange(rvl, "GET", mapPath);
  EXPECT_NE(again.head.find("Content-Type: text/html"), std::string::npos) << again.head;
  EXPECT_TRUE(again.body.starts_with("No click position came with the picture, so nothing was clicked.<BR>\n"))
      << again.body;
  EXPECT_EQ(titleOf(again.body), site.url("/link.html"));
  const std::string newMap = mapPathOf(again.body);
  EXPECT_FALSE(newMap.empty());
  EXPECT_NE(newMap, mapPath);

  // The old map still takes a click, here as an image input of the form: NAME.x and NAME.y
  // among the other fields. It stays for another click, as any map of the user's recent pages.
  const std::string name = queryEscape(mapPath);
  Reply click = exchange(rvl, "POST", "/",
                         "url=x&" + name + ".x=120&" + name + ".y=45&Fn=Go&w=1152&h=600");
  EXPECT_EQ(titleOf(click.body), site.url("/target.html")) << click.body;
  EXPECT_TRUE(rvl.waitForLog("ISMAP Request for " + mapPath + " [120,45]"));
  EXPECT_TRUE(rvl.waitForLog("Mouse Click 120,45"));
  EXPECT_EQ(titleOf(exchange(rvl, "GET", mapPath + "?120,45").body), site.url("/target.html"));

  // The buttons still act by POST: back to the page with the link.
  Reply back = exchange(rvl, "POST", "/",
                        "Fn=Bk&url=" + queryEscape(site.url("/target.html")) + "&w=1152&h=600");
  EXPECT_EQ(titleOf(back.body), site.url("/link.html")) << back.body;

  // Malformed positions keep their plain answers, whichever way they come.
  Reply bad = exchange(rvl, "POST", "/", queryEscape(newMap) + ".x=&" + queryEscape(newMap) + ".y=4");
  EXPECT_EQ(bad.body, "n=0, err=expected integer\n");
}

// Text browsers can only press the picture, which sends 0,0 (Links in text mode 1,1): the page
// comes again and nothing is clicked. They get html mode unless they ask for pictures, and then
// a link to html mode.
TEST_F(OldBrowsers, TextBrowsersGetTextAndClickNothing) {
  Site site;
  RvlProcess& rvl = shared();
  const std::size_t mark = rvl.logSize();
  const char* user = "127.0.0.5";
  const std::string link = queryEscape(site.url("/link.html"));

  Reply text = exchange(rvl, "GET", "/?url=" + link, "", kLynx, user);
  EXPECT_TRUE(rvl.waitForLog("rvlMode:html", 30s, mark));
  EXPECT_NE(text.body.find("<OPTION VALUE=\"html\" SELECTED>HTML"), std::string::npos) << text.body;
  EXPECT_EQ(mapPathOf(text.body), "");

  Reply pictures = exchange(rvl, "GET", "/?url=" + link + "&m=ismap", "", kLynx, user);
  EXPECT_NE(pictures.body.find("<A HREF=\"/?url=" + link + "&amp;m=html&amp;w=1152&amp;h=600&amp;"),
            std::string::npos) << pictures.body;
  const std::string mapPath = mapPathOf(pictures.body);
  ASSERT_FALSE(mapPath.empty()) << pictures.body;
  const std::string name = queryEscape(mapPath);
  for (const auto& [position, userAgent] : {std::pair{"0", kLynx}, std::pair{"1", kLinksText}}) {
    Reply pressed = exchange(rvl, "POST", "/", name + ".x=" + position + "&" + name + ".y=" + position, userAgent, user);
    EXPECT_TRUE(pressed.body.starts_with("No click position came with the picture, so nothing was clicked.<BR>\n"))
        << userAgent << "\n" << pressed.body;
    EXPECT_EQ(titleOf(pressed.body), site.url("/link.html"));
  }
  // The map was never used up, and nothing was clicked nor loaded again.
  Reply shown = exchange(rvl, "GET", mapPath, "", "", user);
  EXPECT_EQ(titleOf(shown.body), site.url("/link.html")) << shown.body;
  const std::string log = rvl.log(mark);
  EXPECT_EQ(log.find("Mouse Click"), std::string::npos);
  const std::string loaded = "Processing Navigate Request for " + site.url("/link.html");
  int loads = 0;
  for (auto at = log.find(loaded); at != std::string::npos; at = log.find(loaded, at + 1)) ++loads;
  EXPECT_EQ(loads, 2) << "one load in each mode, none for the presses";
}

TEST_F(OldBrowsers, TextInEitherCharsetAndFailedLoads) {
  Site site;
  RvlProcess& rvl = shared();
  const std::size_t mark = rvl.logSize();
  const char* user = "127.0.0.6";
  const std::string field = site.url("/field.html");
  Reply loaded = exchange(rvl, "POST", "/", "url=" + queryEscape(field) + "&w=640&h=200", "", user);
  ASSERT_EQ(titleOf(loaded.body), field) << loaded.head << loaded.body;

  // Latin-1 as 1990s browsers post it, then UTF-8 with letters at the code points of named keys
  // (Ё Insert, Ă Alt, ą ć č Ș Є І Ї).
  Reply latin1 = exchange(rvl, "POST", "/", "url=" + queryEscape(field) + "&k=caf%E9&w=640&h=200", "", user);
  EXPECT_EQ(site.waitTyped("caf\u00e9"), "caf\u00e9");
  EXPECT_TRUE(rvl.waitForLog("Sending Keys: \"caf\u00e9\"", 30s, mark));
  const std::string letters = " \u0401\u043b\u043a\u0430 \u0102b \u0105\u0107\u010d\u0218\u0404\u0406\u0407";
  exchange(rvl, "POST", "/", "url=" + queryEscape(field) + "&k=" + queryEscape(letters) + "&w=640&h=200", "", user);
  EXPECT_EQ(site.waitTyped("caf\u00e9" + letters), "caf\u00e9" + letters);

  // A load that fails keeps the asked address in the page, so Go tries it again.
  const std::string refused = "http://127.0.0.1:" + std::to_string(freePort()) + "/";
  Reply failed = exchange(rvl, "POST", "/", "url=" + queryEscape(refused) + "&Fn=Go&w=640&h=200", "", user);
  EXPECT_TRUE(failed.body.starts_with(fmt::format(fmt::runtime(text::kSiteUnreachable), "connection refused") + "<BR>\n"))
      << failed.body;
  EXPECT_EQ(titleOf(failed.body), refused);
  EXPECT_NE(failed.body.find("NAME=\"url\" VALUE=\"" + refused + "\""), std::string::npos);
  EXPECT_EQ(failed.body.find("chrome-error"), std::string::npos);
  Reply retry = exchange(rvl, "POST", "/", "url=" + queryEscape(refused) + "&Fn=Go&w=640&h=200", "", user);
  EXPECT_EQ(titleOf(retry.body), refused);
  EXPECT_TRUE(rvl.waitForLog("Processing Navigate Request for " + refused + "\n", 30s, mark));
  const std::string log = rvl.log(mark);
  const std::string tried = "Processing Navigate Request for " + refused;
  EXPECT_NE(log.find(tried), log.rfind(tried)) << "Go loads the asked address again";
}

}  // namespace
}  // namespace rvl::e2e
