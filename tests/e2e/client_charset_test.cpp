// html mode in the old browser's own character set, through the real binary and a real Chromium:
// pages answered in KOI8-R and Shift_JIS and read back by ICU, a form posted from a KOI8-R client
// reaching the site as the right UTF-8, and the UI page in the same charset. Also the start of a
// documentation page: a skip link past its long navigation, and its icons leaving nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "http/query.h"
#include "support/eventually.h"

namespace rvl::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using rvl::queryEscape;
using rvl::testing::eventually;

// `bytes` read as `charset` by ICU, as UTF-8.
std::string readBack(const std::string& bytes, const char* charset) {
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset);
  std::string out;
  text.toUTF8String(out);
  return out;
}

void utf8Page(http::ResponseWriter& w, std::string_view html) {
  w.setHeader("Content-Type", "text/html; charset=utf-8");
  w.write(html);
}

// A book chapter as documentation generators write it: a sidebar of many links, each with an
// icon that has no alt text, then the chapter in a main element.
std::string bookChapter() {
  std::string page = "<html><head><title>Collections</title></head><body><nav><ol>";
  for (int i = 1; i <= 40; ++i) {
    page += "<li><a href=\"ch" + std::to_string(i) + ".html\"><img src=\"/icon.png\">Chapter " + std::to_string(i) +
            "</a></li>";
  }
  return page + "</ol></nav><div><a href=\"/print.html\" title=\"Print\"><img src=\"/icon.png\" width=\"16\" height=\"16\"></a>"
                "</div><main><h1>Storing Lists of Values</h1><p>Vectors allow you to store more than one value.</p>"
                "</main></body></html>";
}

class Site {
 public:
  Site() {
    site_.handle("/ru.html", [](http::ResponseWriter& w, const http::Request&) {
      utf8Page(w, "<html><head><title>Привет</title></head><body><h1>Привет, мир</h1>"
                  "<p>Съешь же ещё этих мягких французских булок</p>"
                  "<form action=\"/echo\" method=\"get\"><input name=\"q\"><input type=\"submit\" value=\"Найти\"></form>"
                  "<p><a href=\"/ja.html\">Япония</a> 5 €</p></body></html>");
    });
    site_.handle("/ja.html", [](http::ResponseWriter& w, const http::Request&) {
      utf8Page(w, "<html><head><title>日本</title></head><body><h1>日本語のページ</h1>"
                  "<p>こんにちは、世界。<a href=\"/ru.html\">ロシア</a></p></body></html>");
    });
    site_.handle("/echo", [this](http::ResponseWriter& w, const http::Request& r) {
      {
        std::lock_guard lock(mu_);
        echoed_.push_back(r.rawQuery);
      }
      utf8Page(w, "<html><body><p>Поиск выполнен</p></body></html>");
    });
    site_.handle("/book/ch8.html", [](http::ResponseWriter& w, const http::Request&) { utf8Page(w, bookChapter()); });
    site_.handle("/icon.png", [](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "image/png");
      w.writeHeader(404);  // an icon the site no longer has: it must leave nothing either
    });
    site_.start();
  }
  std::string url(std::string_view path) const { return site_.url(path); }
  bool echoed(const std::string& query) {
    std::lock_guard lock(mu_);
    return std::ranges::find(echoed_, query) != echoed_.end();
  }

 private:
  FixtureSite site_;
  std::mutex mu_;
  std::vector<std::string> echoed_;
};

class ClientCharset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site = new Site;
    rvl = new RvlProcess({.args = {"-s", "0"}});
  }
  static void TearDownTestSuite() {
    delete rvl;
    delete site;
  }
  static HttpResult get(const std::string& query, std::vector<std::string> headers = {}) {
    return httpGet(rvl->url("/?" + query), {.timeout = 120s, .headers = std::move(headers)});
  }

  static Site* site;
  static RvlProcess* rvl;
};
Site* ClientCharset::site = nullptr;
RvlProcess* ClientCharset::rvl = nullptr;

const std::vector<std::string> kKoi8Lynx = {"Accept-Charset: koi8-r, utf-8;q=0.5", "User-Agent: Lynx/2.9.0 libwww-FM/2.14"};

// Asked for by the client's Accept-Charset: the page, its form and the UI around it in KOI8-R;
// the euro sign, which KOI8-R lacks, as a reference for a browser that reads them.
TEST_F(ClientCharset, CyrillicPageInKoi8rByAcceptCharset) {
  HttpResult res = get("m=html&url=" + queryEscape(site->url("/ru.html")), kKoi8Lynx);
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_EQ(res.headers["content-type"], "text/html; charset=KOI8-R");
  const std::string text = readBack(res.body, "KOI8-R");
  EXPECT_THAT(text, HasSubstr("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=KOI8-R\">"));
  EXPECT_THAT(text, HasSubstr("Привет, мир"));
  EXPECT_THAT(text, HasSubstr("Съешь же ещё этих мягких французских булок"));
  EXPECT_THAT(text, HasSubstr("Япония</a> 5 &#8364;"));
  EXPECT_THAT(text, HasSubstr("<FORM ACTION=\"/\" METHOD=\"GET\" ACCEPT-CHARSET=\"KOI8-R\">"));
  EXPECT_THAT(res.body, Not(HasSubstr("\xD0\x9F")));  // no UTF-8 "П" left

  // The bare UI page follows the same rule.
  HttpResult ui = get("", kKoi8Lynx);
  EXPECT_EQ(ui.headers["content-type"], "text/html; charset=KOI8-R");
  EXPECT_THAT(ui.body, HasSubstr("CONTENT=\"text/html; charset=KOI8-R\""));
}

// Asked for by the setting, with no Accept-Charset: Shift_JIS, kept on the page's links and forms;
// an older browser gets transliteration where Shift_JIS lacks a character.
TEST_F(ClientCharset, JapanesePageInShiftJisBySetting) {
  HttpResult res = get("m=html&cs=Shift_JIS&url=" + queryEscape(site->url("/ja.html")));
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  EXPECT_EQ(res.headers["content-type"], "text/html; charset=Shift_JIS");
  const std::string text = readBack(res.body, "Shift_JIS");
  EXPECT_THAT(text, HasSubstr("日本語のページ"));
  EXPECT_THAT(text, HasSubstr("こんにちは、世界。"));
  EXPECT_THAT(text, HasSubstr("&amp;cs=Shift_JIS&amp;url=" + queryEscape(site->url("/ru.html")) + "\">ロシア</a>"));
  EXPECT_THAT(text, HasSubstr("<INPUT TYPE=\"HIDDEN\" NAME=\"cs\" VALUE=\"Shift_JIS\">"));
  EXPECT_THAT(text, HasSubstr("<OPTION VALUE=\"Shift_JIS\" SELECTED>Shift_JIS</OPTION>"));

  HttpResult ru = get("m=html&cs=Shift_JIS&url=" + queryEscape(site->url("/ru.html")),
                      {"User-Agent: Mozilla/3.01 (Win95; I)"});
  const std::string cyrillic = readBack(ru.body, "Shift_JIS");
  EXPECT_THAT(cyrillic, HasSubstr("Привет"));  // Shift_JIS has Cyrillic
  EXPECT_THAT(cyrillic, HasSubstr("5 EUR"));    // but no euro sign: Netscape 3 reads no reference
}

// A form filled in a KOI8-R client: the proxy reads the KOI8-R bytes, the site gets UTF-8.
TEST_F(ClientCharset, FormFromAKoi8rClientReachesTheSiteAsUtf8) {
  const std::string pageUrl = site->url("/ru.html");
  HttpResult res = get("m=html&url=" + queryEscape(pageUrl), kKoi8Lynx);
  std::smatch fields;
  ASSERT_TRUE(std::regex_search(res.body, fields, std::regex("NAME=\"rvlfields\" VALUE=\"([0-9,]+)\""))) << res.body;
  const std::string koi8Privet = "%F0%D2%C9%D7%C5%D4";
  HttpResult echoed = httpPost(rvl->url("/"),
                               "m=html&url=" + queryEscape(pageUrl) + "&rvlform=0&rvlfields=" + fields[1].str() +
                                   "&ff0=" + koi8Privet,
                               "application/x-www-form-urlencoded", {.timeout = 120s, .headers = kKoi8Lynx});
  EXPECT_EQ(echoed.status, 200) << echoed.body;
  EXPECT_TRUE(eventually([&] { return site->echoed("q=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82"); }));
  EXPECT_THAT(readBack(echoed.body, "KOI8-R"), HasSubstr("Поиск выполнен"));
}

// A chapter behind 40 sidebar links starts with a link past them to the chapter; the sidebar's
// icons (no alt text, and gone from the site) leave no trace, while a link made only of an icon
// keeps its title.
TEST_F(ClientCharset, BookChapterStartsWithASkipLinkAndItsIconsLeaveNothing) {
  HttpResult res = get("m=html&url=" + queryEscape(site->url("/book/ch8.html")));
  ASSERT_EQ(res.status, 200) << res.error << res.body;
  const std::size_t skip = res.body.find("<p><a href=\"#rvl-content\">Skip to content</a></p>");
  const std::size_t first = res.body.find("Chapter 1</a>");
  ASSERT_NE(skip, std::string::npos) << res.body;
  EXPECT_LT(skip, first);
  EXPECT_THAT(res.body, HasSubstr("<h1><A NAME=\"rvl-content\"></A>Storing Lists of Values</h1>"));
  EXPECT_THAT(res.body, HasSubstr("\">Chapter 7</a></li>"));  // nothing where the icon was
  EXPECT_THAT(res.body, HasSubstr("\">Print</a>"));
  EXPECT_THAT(res.body, Not(HasSubstr("?</a>")));
  EXPECT_THAT(res.body, Not(HasSubstr("<img")));
}

}  // namespace
}  // namespace rvl::e2e
