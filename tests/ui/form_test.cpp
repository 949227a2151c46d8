/*
 * Runs parseForm on requests built by hand and checks the RvlReq it fills, then tests the escaping
 * helpers and formatRecord on their own. The fixture puts the settings that parseForm reads into a
 * known state before each test, and its parse() helper turns a query, body and method into a
 * request. Most tests are tables whose failure output names the input. Two tests set up the
 * request themselves because they need headers that parse() would overwrite.
 */
#include "ui/form.h"

#include <gtest/gtest.h>

#include <limits>

#include "config/config.h"

namespace rvl {
namespace {

// Holds the one request that the tests reuse.
class ParseForm : public ::testing::Test {
 protected:
  // cfg and defGeom live outside the fixture, so they are set anew for each test; otherwise a
  // change such as the emptied cfg.textMode below would leak into the next one.
  void SetUp() override {
    cfg = Config{};
    cfg.searchEng = "https://search.test/search?q=";
    defGeom = Geom{1152, 600, 216};
  }

  // Overwrites request_ as a whole, headers included, so nothing from an earlier call remains. The
  // returned record points at request_, not at a copy: after a second call, the first record's r
  // shows the second request.
  RvlReq parse(std::string query, std::string body = "", std::string method = "GET") {
    request_.method = std::move(method);
    request_.rawQuery = std::move(query);
    request_.body = std::move(body);
    request_.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    RvlReq req;
    req.r = &request_;
    parseForm(req);
    return req;
  }

  // A member rather than a local of parse(), since the records returned there keep a pointer to
  // it.
  http::Request request_;
};

// Width, height and colors come from defGeom as set in SetUp. An empty address stays empty and
// does not become a search.
TEST_F(ParseForm, NoFormGivesDefaults) {
  RvlReq q = parse("");
  EXPECT_EQ(q.url, "");
  EXPECT_EQ(q.rvlMode, "ismap");
  EXPECT_EQ(q.imgType, "zif");
  EXPECT_EQ(q.width, 1152);
  EXPECT_EQ(q.height, 600);
  EXPECT_EQ(q.zoom, 1.0);
  EXPECT_EQ(q.nColors, 216);
  EXPECT_EQ(q.jQual, 75);
  EXPECT_EQ(q.maxSize, 200);
  EXPECT_EQ(q.mouseX, 0);
  EXPECT_EQ(q.keys, "");
}

// A single byte or a text beginning with lower-case "http" is kept as it is; the other cases
// become a search. The value is decoded first and then escaped again: "old+web+%26+more~" is read
// as "old web & more~" and written back in the same form after the search prefix.
TEST_F(ParseForm, AddressOrSearch) {
  struct Case {
    const char* query;
    const char* url;
  } cases[] = {
      {"url=x", "x"},
      {"url=%C3%A9", "https://search.test/search?q=%C3%A9"},  // one character, two bytes
      {"url=ab", "https://search.test/search?q=ab"},
      {"url=http://example.test/", "http://example.test/"},
      {"url=httpfoo", "httpfoo"},  // begins with the four letters
      {"url=HTTP://X.TEST/a", "https://search.test/search?q=HTTP%3A%2F%2FX.TEST%2Fa"},
      {"url=ftp://x", "https://search.test/search?q=ftp%3A%2F%2Fx"},
      {"url=old+web+%26+more~", "https://search.test/search?q=old+web+%26+more~"},
      {"url=a%2Bb_c.d-e", "https://search.test/search?q=a%2Bb_c.d-e"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.query).url, c.url) << c.query;
}

// Width and height fall back together: 5 by 5 gives the defaults, while 800 by 0 and 5 by 800 both
// stay. Integers too large for 64 bits stop at the nearest limit. Colors are taken from 2 to 256
// and quality from 1 to 100, otherwise the default holds. A maxSize of 0 means the default, but -5
// is kept.
TEST_F(ParseForm, NumbersAndLimits) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* query;
    std::int64_t width, height;
    double zoom;
    std::int64_t colors, quality, maxSize;
  } cases[] = {
      {"w=5&h=5", 1152, 600, 1.0, 216, 75, 200},
      {"w=800&h=0", 800, 0, 1.0, 216, 75, 200},
      {"w=5&h=800", 5, 800, 1.0, 216, 75, 200},
      {"w=abc&h=1.5", 1152, 600, 1.0, 216, 75, 200},
      {"w=99999999999999999999&h=-99999999999999999999", kMax, kMin, 1.0, 216, 75, 200},
      {"w=%2B640&h=480", 640, 480, 1.0, 216, 75, 200},
      {"z=0.05", 1152, 600, 1.0, 216, 75, 200},
      {"z=3", 1152, 600, 3.0, 216, 75, 200},
      {"z=1.3", 1152, 600, 1.3, 216, 75, 200},
      {"z=nan", 1152, 600, 1.0, 216, 75, 200},
      {"z=inf", 1152, 600, 1.0, 216, 75, 200},
      {"z=1e400", 1152, 600, 1.0, 216, 75, 200},
      {"c=1", 1152, 600, 1.0, 216, 75, 200},
      {"c=257", 1152, 600, 1.0, 216, 75, 200},
      {"c=2", 1152, 600, 1.0, 2, 75, 200},
      {"c=256", 1152, 600, 1.0, 256, 75, 200},
      {"q=0", 1152, 600, 1.0, 216, 75, 200},
      {"q=101", 1152, 600, 1.0, 216, 75, 200},
      {"q=1", 1152, 600, 1.0, 216, 1, 200},
      {"q=100", 1152, 600, 1.0, 216, 100, 200},
      {"s=-5", 1152, 600, 1.0, 216, 75, -5},
      {"s=0", 1152, 600, 1.0, 216, 75, 200},
      {"s=1.0", 1152, 600, 1.0, 216, 75, 200},
  };
  for (const auto& c : cases) {
    RvlReq q = parse(c.query);
    EXPECT_EQ(q.width, c.width) << c.query;
    EXPECT_EQ(q.height, c.height) << c.query;
    EXPECT_DOUBLE_EQ(q.zoom, c.zoom) << c.query;
    EXPECT_EQ(q.nColors, c.colors) << c.query;
    EXPECT_EQ(q.jQual, c.quality) << c.query;
    EXPECT_EQ(q.maxSize, c.maxSize) << c.query;
  }
}

// An unknown picture type, even just "JPG" in capitals, falls back to "zif", whereas the mode is
// passed on as given.
TEST_F(ParseForm, TextsTypeAndMode) {
  EXPECT_EQ(parse("t=JPG").imgType, "zif");
  EXPECT_EQ(parse("t=jpg").imgType, "jpg");
  EXPECT_EQ(parse("m=html").rvlMode, "html");
  EXPECT_EQ(parse("m=HTML").rvlMode, "HTML");
  RvlReq q = parse("k=Hello+%3Cworld%3E&Fn=%3C");
  EXPECT_EQ(q.keys, "Hello <world>");
  EXPECT_EQ(q.buttons, "<");
}

// A browser that shows no pictures gets the -tm mode when the form names none; a mode it names
// stays, and an empty -tm treats it like any other browser.
TEST_F(ParseForm, TextBrowsersDefaultToTheirOwnMode) {
  // Sets the request up itself because parse() would replace the User-Agent header.
  auto modeFor = [&](std::string userAgent, std::string query) {
    request_.headers = {{"User-Agent", std::move(userAgent)}};
    request_.method = "GET";
    request_.rawQuery = std::move(query);
    RvlReq req;
    req.r = &request_;
    parseForm(req);
    return req.rvlMode;
  };
  const std::string lynx = "Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.8";
  EXPECT_EQ(modeFor(lynx, ""), "html");
  EXPECT_EQ(modeFor(lynx, "m=ismap"), "ismap");
  EXPECT_EQ(modeFor("ELinks/0.13.2 (textmode; Linux 6.1 x86_64; 100x30-2)", "url=x"), "html");
  EXPECT_EQ(modeFor("Links (2.28; Linux 6.1 x86_64; GNU C 12.2; x)", ""), "ismap");
  EXPECT_EQ(modeFor("NetSurf/3.10 (Linux)", ""), "ismap");
  // Changes the shared settings; SetUp restores them for the next test.
  cfg.textMode = "";
  EXPECT_EQ(modeFor(lynx, ""), "ismap");
}

// Body fields are read ahead of query fields and the first value wins: w is 640, from 640, 700 and
// 300, while h is found only in the query and stays 200.
TEST_F(ParseForm, BodyBeforeQueryFirstValueCounts) {
  EXPECT_EQ(parse("w=300&w=400&h=200").width, 300);
  RvlReq q = parse("w=300&h=200&t=png", "w=640&w=700&t=gif", "POST");
  EXPECT_EQ(q.width, 640);
  EXPECT_EQ(q.height, 200);
  EXPECT_EQ(q.imgType, "gif");
  // A GET body is not a form.
  EXPECT_EQ(parse("w=300&h=200", "w=640", "GET").width, 300);
}

TEST_F(ParseForm, ValuesThatAreNotUtf8AreReadAsWindows1252) {
  struct Case {
    const char* body;
    const char* keys;
  } cases[] = {
      {"k=caf%E9", "caf\u00e9"},                        // ISO-8859-1
      {"k=caf%C3%A9", "caf\u00e9"},                     // UTF-8 stays
      {"k=%80+%93q%94+%9F%81", "\u20ac \u201cq\u201d \u0178\u0081"},  // 1252's own range
      {"k=%D0%81%C3", "\u00d0\u0081\u00c3"},           // broken UTF-8: every byte is 1252
  };
  // The choice is made for the whole value: in D0 81 C3 the first two bytes would be valid UTF-8,
  // but the last lacks its second byte, so all three are read singly.
  for (const auto& c : cases) EXPECT_EQ(parse("", c.body, "POST").keys, c.keys) << c.body;
  // Search words are escaped from their UTF-8 form, whichever charset was posted.
  EXPECT_EQ(parse("", "url=caf%E9", "POST").url, "https://search.test/search?q=caf%C3%A9");
  EXPECT_EQ(parse("url=caf%C3%A9").url, "https://search.test/search?q=caf%C3%A9");
}

// A client answered in its own charset posts in it: by its Accept-Charset, or by the setting that
// comes along with the form (in the query of the page's action, or in the body itself).
TEST_F(ParseForm, ValuesAreReadInTheClientsCharset) {
  // Charset names match in any case and are stored in one spelling, so "koi8-r" comes back as
  // "KOI8-R". An unknown name leaves charset empty.
  const std::string privet = "\u041f\u0440\u0438\u0432\u0435\u0442";  // in KOI8-R: F0 D2 C9 D7 C5 D4
  EXPECT_EQ(parse("cs=KOI8-R", "k=%F0%D2%C9%D7%C5%D4", "POST").keys, privet);
  EXPECT_EQ(parse("", "cs=koi8-r&k=%F0%D2%C9%D7%C5%D4", "POST").charset, "KOI8-R");
  EXPECT_EQ(parse("", "cs=koi8-r&k=%F0%D2%C9%D7%C5%D4", "POST").keys, privet);
  EXPECT_EQ(parse("cs=Shift_JIS&url=%93%FA%96%7B").url, "https://search.test/search?q=%E6%97%A5%E6%9C%AC");
  EXPECT_EQ(parse("cs=nonsense&k=caf%E9").charset, "");
  EXPECT_EQ(parse("cs=nonsense&k=caf%E9").keys, "caf\u00e9");  // read as before

  // Built by hand to add a header; the Content-Type from the last parse() is still in the list.
  request_.method = "POST";
  request_.rawQuery = "";
  request_.body = "k=%F0%D2%C9%D7%C5%D4";
  request_.headers.emplace_back("Accept-Charset", "koi8-r;q=1.0, *;q=0.5");
  RvlReq req;
  req.r = &request_;
  parseForm(req);
  EXPECT_EQ(req.keys, privet);
  EXPECT_EQ(req.charset, "");  // the header is no setting: it comes with every request
}

// A bad escape or a semicolon drops just that pair: w and url are left at their defaults, while t
// and q after them still count.
TEST_F(ParseForm, BrokenPairsAreSkipped) {
  RvlReq q = parse("w=%zz&h=%&url=x;y&t=png&q=50");
  EXPECT_EQ(q.width, 1152);
  EXPECT_EQ(q.url, "");
  EXPECT_EQ(q.imgType, "png");
  EXPECT_EQ(q.jQual, 50);
}

// Escaping works byte by byte: a space becomes '+', a real '+' becomes %2B, and the byte FF
// becomes %FF even though it is not valid UTF-8.
TEST(FormValues, EscapeRoundTrip) {
  struct Case {
    std::string in, out;
  } escapes[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b+c", "a+b%2Bc"},
      {"a b&c/d\xff~", "a+b%26c%2Fd%FF~"},
      {"http://h/p?x=1&y=2#f", "http%3A%2F%2Fh%2Fp%3Fx%3D1%26y%3D2%23f"},
      {"\xc3\xaf/%", "%C3%AF%2F%25"},
  };
  for (const auto& c : escapes) EXPECT_EQ(queryEscape(c.in), c.out) << c.in;
  EXPECT_EQ(*queryUnescape("a+b%26c%2Fd%FF~"), "a b&c/d\xff~");
  // An escape needs two hex digits: here one is missing, and on the next line 'g' is not one.
  EXPECT_FALSE(queryUnescape("%4"));
  EXPECT_FALSE(queryUnescape("%g0"));
  // A path keeps its '+'.
  EXPECT_EQ(*percentDecode("/a+b%2B%20c"), "/a+b+ c");
  EXPECT_FALSE(percentDecode("/%zz"));
}

// The record is filled by hand, so fields left alone print as 0 or empty. What follows "r:0x" is
// an address, hence the checks of the beginning and the end instead of the whole text.
TEST(FormRecord, PrintsEveryFieldInOrder) {
  RvlReq q;
  q.url = "http://a.test/";
  q.width = 800;
  q.zoom = 1.5;
  q.imgType = "gif";
  std::string text = formatRecord(q);
  EXPECT_TRUE(text.starts_with(
      "{url:http://a.test/ width:800 height:0 zoom:1.5 nColors:0 jQual:0 mouseX:0 mouseY:0 keys: "
      "buttons: imgType:gif rvlMode: maxSize:0 r:0x"))
      << text;
  EXPECT_TRUE(text.ends_with("}"));
}

}  // namespace
}  // namespace rvl
