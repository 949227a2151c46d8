// The client's charset: which labels name one, which one a client gets, and text written in it
// and read from it. What we encode is read back by ICU's converter directly.

#include "util/client_charset.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <string>

namespace rvl {
namespace {

// `bytes` read as `charset` by ICU, as UTF-8.
std::string readBack(const std::string& bytes, const char* charset) {
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), charset);
  std::string out;
  text.toUTF8String(out);
  return out;
}

TEST(ClientCharset, LabelsNameTheCharsetsThatAnswersCanBeWrittenIn) {
  struct Case {
    const char* label;
    const char* name;
  } cases[] = {
      {"koi8-r", "KOI8-R"},      {"KOI8R", "KOI8-R"},        {"koi8-u", "KOI8-U"},
      {"cp1251", "windows-1251"}, {"Windows-1250", "windows-1250"}, {"latin2", "ISO-8859-2"},
      {"iso-8859-1", "ISO-8859-1"}, {"sjis", "Shift_JIS"},  {"x-sjis", "Shift_JIS"},
      {"euc-jp", "EUC-JP"},      {"cp866", "IBM866"},         {"cp437", "IBM437"},
      {"big5", "Big5"},          {"gbk", "GBK"},              {"EUC-KR", "EUC-KR"},
      {"utf8", "UTF-8"},
      // Readable ASCII is today's default and needs no name; the rest is no charset of ours.
      {"US-ASCII", ""},          {"ascii", ""},               {"", ""},
      {"*", ""},                 {"x-mac-cyrillic", ""},      {"ISO-8859-16", ""},
      {"koi8-r\"><script>", ""}, {"UTF-16", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(supportedCharset(c.label), c.name) << c.label;
  // Every choice offered resolves to itself: the names written in answers are ones ICU opens.
  for (std::string_view name : charsetChoices()) EXPECT_EQ(supportedCharset(name), name);
}

TEST(ClientCharset, AcceptCharsetFirstThenTheSettingThenReadableAscii) {
  struct Case {
    const char* accept;
    const char* setting;
    const char* name;
  } cases[] = {
      {"koi8-r, utf-8;q=0.5", "", "KOI8-R"},
      {" Shift_JIS ;q=1, *", "windows-1251", "Shift_JIS"},  // the header wins over the setting
      {"utf-8, koi8-r", "EUC-JP", "EUC-JP"},                 // a modern client: the setting
      {"utf-8", "", ""},
      {"*", "ISO-8859-2", "ISO-8859-2"},
      {"x-unknown, koi8-r", "", ""},                          // only the first entry counts
      {"", "", ""},
      {"", "bogus", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseCharset(c.accept, c.setting, "").name, c.name) << c.accept << " / " << c.setting;
  }
}

TEST(ClientCharset, NumericReferencesForBrowsersThatReadThem) {
  struct Case {
    const char* userAgent;
    bool references;
  } cases[] = {
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows 98)", true},
      {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", true},
      {"Mozilla/4.78 [ru] (Win98; U)", false},  // Netscape 4 shows "?" for them
      {"Mozilla/5.0 (X11; Linux x86_64) Dillo/3.0.5", true},
      {"Opera/6.0 (Windows 98; U) [ru]", true},
      {"Lynx/2.9.0 libwww-FM/2.14", true},
      {"Links (2.29; Linux x86_64; text)", true},
      {"ELinks/0.13 (textmode; Linux)", true},
      {"w3m/0.5.3", true},
      {"Mozilla/3.01 (Win95; I)", false},
      {"Mozilla/2.0 (compatible; MSIE 3.02; Windows 95)", false},
      {"NCSA_Mosaic/2.0 (Windows x86)", false},
      {"Mozilla/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(readsNumericReferences(c.userAgent), c.references) << c.userAgent;
}

TEST(ClientCharset, TextIsWrittenInTheCharsetAndReadsBack) {
  const std::string russian = "<P>Привет, мир &amp; ёлка</P>";
  const std::string koi8 = encodeForClient(russian, {"KOI8-R", true});
  EXPECT_EQ(koi8.substr(0, 4), "<P>\xF0");  // П in KOI8-R
  EXPECT_EQ(readBack(koi8, "KOI8-R"), russian);

  const std::string japanese = "<H1>日本語のテキスト、カタカナ</H1>";
  const std::string sjis = encodeForClient(japanese, {"Shift_JIS", false});
  EXPECT_EQ(sjis.substr(4, 2), "\x93\xFA");  // 日 in Shift_JIS
  EXPECT_EQ(readBack(sjis, "Shift_JIS"), japanese);

  EXPECT_EQ(encodeForClient("café", {"ISO-8859-1", false}), "caf\xE9");
  EXPECT_EQ(encodeForClient("Привет", {"UTF-8", false}), "Привет");
  EXPECT_EQ(encodeForClient("Привет café", {}), "Privet caf&#233;");  // readable ASCII, as before
}

TEST(ClientCharset, MissingCharactersAreReferencesOrTransliterated) {
  // Cyrillic has no place in Latin-2, nor Japanese in KOI8-R, nor the euro sign in KOI8-R.
  EXPECT_EQ(encodeForClient("Żółw и мир", {"ISO-8859-2", true}), "\xAF\xF3\xB3w &#1080; &#1084;&#1080;&#1088;");
  EXPECT_EQ(encodeForClient("Żółw и мир", {"ISO-8859-2", false}), "\xAF\xF3\xB3w i mir");
  EXPECT_EQ(encodeForClient("мир 日 5€", {"KOI8-R", true}), "\xCD\xC9\xD2 &#26085; 5&#8364;");
  const std::string transliterated = encodeForClient("мир 日 5€", {"KOI8-R", false});
  EXPECT_EQ(transliterated.substr(0, 4), "\xCD\xC9\xD2 ");
  EXPECT_EQ(transliterated.find("&#"), std::string::npos) << transliterated;
  EXPECT_NE(transliterated.find("5EUR"), std::string::npos) << transliterated;
  for (unsigned char c : transliterated.substr(4)) EXPECT_LT(c, 0x80) << transliterated;
  // Bytes that are no UTF-8 become the replacement character's stand-in, never raw bytes.
  EXPECT_EQ(encodeForClient("a\xFF" "b", {"KOI8-R", true}), "a&#65533;b");
}

TEST(ClientCharset, SubmittedBytesAreReadInTheCharset) {
  EXPECT_EQ(decodeFromClient("\xF0\xD2\xC9\xD7\xC5\xD4", {"KOI8-R", true}), "Привет");
  EXPECT_EQ(decodeFromClient("\x93\xFA\x96\x7B", {"Shift_JIS", true}), "日本");
  EXPECT_EQ(decodeFromClient("\xC3\xA9", {"windows-1252", true}), "Ã©");  // strictly the charset's bytes
  EXPECT_EQ(decodeFromClient("a\x82", {"Shift_JIS", true}), "a\xEF\xBF\xBD");  // a lead byte alone
  EXPECT_EQ(decodeFromClient("caf\xE9", {}), "caf\xE9");  // readable ASCII: the form reader guesses
}

}  // namespace
}  // namespace rvl
