// The proxy as 1990s-class browsers drive it, over raw HTTP/1.0 without Host: a form sent by
// Enter, clicks that come without a position or as an image input, text posted in ISO-8859-1
// or UTF-8 and typed into a real page, and a failed load followed by Go.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "rvl/query.h"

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
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mu_);
        if (typed_ == value) return typed_;
      }
      std::this_thread::sleep_for(100ms);
    }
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
Reply exchange(const RvlProcess& rvl, const std::string& method, const std::string& target,
               const std::string& body = "") {
  std::string request = method + " " + target + " HTTP/1.0\r\n";
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  std::string raw = rawExchange(rvl.port(), request + "\r\n" + body, 120s);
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

// The body that a browser which submits on Enter sends for the page's form: every text field
// (the address replaced by `url`), the selected option of every list, and the first named submit
// button, as the HTML form rules have it.
std::string enterSubmission(const std::string& page, const std::string& url) {
  std::string body, button;
  auto add = [&](const std::string& name, const std::string& value) {
    body += (body.empty() ? "" : "&") + queryEscape(name) + "=" + queryEscape(value);
  };
  static const std::regex control(
      R"re(<INPUT TYPE="(\w+)" NAME="([^"]*)" VALUE="([^"]*)"|<SELECT NAME="(\w+)">|<OPTION VALUE="([^"]*)" SELECTED>)re");
  std::string select;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), control); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[4].matched) {
      select = m[4];
    } else if (m[5].matched) {
      add(select, m[5]);
    } else if (m[1] == "TEXT") {
      add(m[2], m[2] == "url" ? url : std::string(m[3]));
    } else if (m[1] == "SUBMIT" && button.empty()) {
      button = m[2].str() + "=" + m[3].str();
      add(m[2], m[3]);
    }
  }
  EXPECT_EQ(button, "Fn=Go") << "the first named submit button";
  return body;
}

TEST(OldBrowsers, EnterLoadsAndClicksComeWithOrWithoutPosition) {
  Site site;
  RvlProcess rvl({.args = {"-s", "200ms"}});

  // Enter with the first named button (Fn=Go), and with no button at all, loads the address.
  Reply start = exchange(rvl, "GET", "/");
  ASSERT_NE(start.body.find("<FORM"), std::string::npos) << start.head << start.body;
  Reply go = exchange(rvl, "POST", "/", enterSubmission(start.body, site.url("/link.html")));
  EXPECT_EQ(titleOf(go.body), site.url("/link.html")) << go.body;
  EXPECT_NE(rvl.log().find(" Button Go\n"), std::string::npos);  // logged, then no button
  Reply plain = exchange(rvl, "POST", "/", "url=" + queryEscape(site.url("/link.html")) + "&w=1152&h=600");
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
  // among the other fields. It is then used up like any map.
  const std::string name = queryEscape(mapPath);
  Reply click = exchange(rvl, "POST", "/",
                         "url=x&" + name + ".x=120&" + name + ".y=45&Fn=Go&w=1152&h=600");
  EXPECT_EQ(titleOf(click.body), site.url("/target.html")) << click.body;
  EXPECT_TRUE(rvl.waitForLog("ISMAP Request for " + mapPath + " [120,45]"));
  EXPECT_TRUE(rvl.waitForLog("Mouse Click 120,45"));
  EXPECT_EQ(exchange(rvl, "GET", mapPath + "?120,45").body, "Unable to find map " + mapPath + "\n");

  // Malformed positions keep their plain answers, whichever way they come.
  Reply bad = exchange(rvl, "POST", "/", queryEscape(newMap) + ".x=&" + queryEscape(newMap) + ".y=4");
  EXPECT_EQ(bad.body, "n=0, err=expected integer\n");
}

TEST(OldBrowsers, TextInEitherCharsetAndFailedLoads) {
  Site site;
  RvlProcess rvl({.args = {"-s", "0"}});
  const std::string field = site.url("/field.html");
  Reply loaded = exchange(rvl, "POST", "/", "url=" + queryEscape(field) + "&w=640&h=200");
  ASSERT_EQ(titleOf(loaded.body), field) << loaded.head << loaded.body;

  // Latin-1 as 1990s browsers post it, then UTF-8 with letters at the code points of named keys
  // (Ё Insert, Ă Alt, ą ć č Ș Є І Ї).
  Reply latin1 = exchange(rvl, "POST", "/", "url=" + queryEscape(field) + "&k=caf%E9&w=640&h=200");
  EXPECT_EQ(site.waitTyped("caf\u00e9"), "caf\u00e9");
  EXPECT_TRUE(rvl.waitForLog("Sending Keys: \"caf\u00e9\""));
  const std::string letters = " \u0401\u043b\u043a\u0430 \u0102b \u0105\u0107\u010d\u0218\u0404\u0406\u0407";
  exchange(rvl, "POST", "/", "url=" + queryEscape(field) + "&k=" + queryEscape(letters) + "&w=640&h=200");
  EXPECT_EQ(site.waitTyped("caf\u00e9" + letters), "caf\u00e9" + letters);

  // A load that fails keeps the asked address in the page, so Go tries it again.
  const std::string refused = "http://127.0.0.1:" + std::to_string(freePort()) + "/";
  Reply failed = exchange(rvl, "POST", "/", "url=" + queryEscape(refused) + "&Fn=Go&w=640&h=200");
  EXPECT_TRUE(failed.body.starts_with("Context error: page load error net::ERR_CONNECTION_REFUSED<BR>\n"))
      << failed.body;
  EXPECT_EQ(titleOf(failed.body), refused);
  EXPECT_NE(failed.body.find("NAME=\"url\" VALUE=\"" + refused + "\""), std::string::npos);
  EXPECT_EQ(failed.body.find("chrome-error"), std::string::npos);
  Reply retry = exchange(rvl, "POST", "/", "url=" + queryEscape(refused) + "&Fn=Go&w=640&h=200");
  EXPECT_EQ(titleOf(retry.body), refused);
  EXPECT_TRUE(rvl.waitForLog("Processing Navigate Request for " + refused + "\n"));
  const std::string log = rvl.log();
  const std::string tried = "Processing Navigate Request for " + refused;
  EXPECT_NE(log.find(tried), log.rfind(tried)) << "Go loads the asked address again";
}

}  // namespace
}  // namespace rvl::e2e
