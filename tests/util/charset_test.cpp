/*
 * Covers the three steps that bring a page to UTF-8: reading the charset from a Content-Type
 * value, finding it in a meta tag, and htmlToUtf8, which weighs both against the bytes themselves.
 * The first two return the label as it was written and an empty string when none is declared.
 */
#include "util/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace rvl {
namespace {

TEST(Charset, FindsTheDeclaredCharset) {
  EXPECT_EQ(charsetOfContentType("text/html; charset=ISO-8859-1"), "ISO-8859-1");
  EXPECT_EQ(charsetOfContentType("text/html;CHARSET=\"koi8-r\"; x=y"), "koi8-r");
  EXPECT_EQ(charsetOfContentType("text/html"), "");
  EXPECT_EQ(charsetOfContentType("text/html; name=charset"), "");

  // Each pair holds the page and the label expected from it. In the last row the tag starts at
  // offset 1100, so the search ends before reaching it.
  const std::pair<std::string, std::string> metas[] = {
      {"<html><head><meta charset=\"Shift_JIS\">", "Shift_JIS"},
      {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">", "windows-1251"},
      {"<meta content='text/html; charset=koi8-r' http-equiv=content-type>", "koi8-r"},
      {"<meta/charset=latin1 />", "latin1"},
      {"<meta name=x content=\"charset=x\">", ""},  // no http-equiv: not a declaration
      {"<!-- <meta charset=koi8-r> --><p>x", ""},
      {"<metadata charset=koi8-r>", ""},
      {std::string(1100, ' ') + "<meta charset=koi8-r>", ""},  // past the first 1024 bytes
  };
  for (const auto& [html, want] : metas) EXPECT_EQ(metaCharset(html), want) << html;
}

// The rows fix the order of choice: byte order mark, HTTP charset, meta charset, then UTF-8 if the
// bytes are valid as such, else windows-1252. A label that names no known charset is passed over.
TEST(Charset, DecodesAsBrowsersChoose) {
  struct Case {
    const char* name;
    // A std::string with a given length, since the UTF-16 row has zero bytes that would end a
    // plain literal.
    std::string html, http, want;
  } cases[] = {
      {"http charset", "caf\xe9", "ISO-8859-1", "caf\xc3\xa9"},
      {"latin1 means windows-1252", "don\x92t", "latin1", "don\xe2\x80\x99t"},
      {"http beats meta", "<meta charset=koi8-r>\xe9", "iso-8859-1", "<meta charset=koi8-r>\xc3\xa9"},
      {"unknown label passes to meta", "<meta charset=koi8-r>\xd0\xd2", "no-such-charset",
       "<meta charset=koi8-r>\xd0\xbf\xd1\x80"},
      {"meta shift_jis", "<meta charset=shift_jis>\x93\xfa\x96\x7b", "",
       "<meta charset=shift_jis>\xe6\x97\xa5\xe6\x9c\xac"},
      {"bom beats everything", "\xef\xbb\xbf\xc3\xa9", "koi8-r", "\xc3\xa9"},
      {"utf-16 bom", std::string("\xff\xfe" "a\0\xe9\0", 6), "", "a\xc3\xa9"},
      {"meta claiming utf-16 means utf-8", "<meta charset=utf-16>\xc3\xa9", "", "<meta charset=utf-16>\xc3\xa9"},
      {"valid utf-8 undeclared", "na\xc3\xafve", "", "na\xc3\xafve"},
      {"invalid utf-8 undeclared is windows-1252", "na\xefve \x80", "", "na\xc3\xafve \xe2\x82\xac"},
      {"declared utf-8 stays as it is", "a\xff", "utf-8", "a\xff"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(htmlToUtf8(c.html, c.http), c.want) << c.name;
}

}  // namespace
}  // namespace rvl
