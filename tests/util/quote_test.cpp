/*
 * Checks how text is made printable: quote and quoteList add quotation marks and escape,
 * escapeControls escapes but adds no marks, and formatFloat writes numbers in short form.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rvl {
namespace {

TEST(Quote, EscapesLikeALiteral) {
  EXPECT_EQ(quote("plain"), "\"plain\"");
  EXPECT_EQ(quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quote("\n\t\r\x01\x7f"), "\"\\n\\t\\r\\x01\\x7f\"");
  EXPECT_EQ(quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // printable UTF-8 stays
  EXPECT_EQ(quote("\xff"), "\"\\xff\"");               // not UTF-8
  EXPECT_EQ(quoteList({"/bin/rvl", "-l", ":9000"}), "[\"/bin/rvl\" \"-l\" \":9000\"]");
  EXPECT_EQ(quoteList({}), "[]");
}

TEST(Quote, EscapesWhatIsNotGraphic) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"abc", "\"abc\""},
           {"a\"b\\c", "\"a\\\"b\\\\c\""},
           {"x\ny\tz\x1b", "\"x\\ny\\tz\\x1b\""},
           {"caf\u00e9 \u65e5\u672c", "\"caf\u00e9 \u65e5\u672c\""},
           {"zero\u200bwidth", "\"zero\\u200bwidth\""},
           {"nb\u00a0sp", "\"nb\\u00a0sp\""},
           {"\xff", "\"\\xff\""},
           {"\U0001F600\U000E0001", "\"\U0001F600\\U000e0001\""},
       }) {
    EXPECT_EQ(quote(c.in), c.out) << c.in;
  }
}

TEST(Quote, EscapeControlsLeavesQuoteMarks) {
  EXPECT_EQ(escapeControls("say \"hi\" \\ caf\xc3\xa9"), "say \"hi\" \\ caf\xc3\xa9");
  EXPECT_EQ(escapeControls("a\n2020/01/01 b\r\x1b[2J\xff"), "a\\n2020/01/01 b\\r\\x1b[2J\\xff");
  // The length 2 is given because the text starts with a zero byte, which would otherwise end it
  // at once.
  EXPECT_EQ(escapeControls(std::string("\0\n", 2)), "\\x00\\n");
}

TEST(Quote, FloatsInShortestForm) {
  EXPECT_EQ(formatFloat(1.0), "1");
  EXPECT_EQ(formatFloat(1.05), "1.05");
  EXPECT_EQ(formatFloat(0.7), "0.7");
  // 1e21 is written with an exponent, while 123456789 keeps all its digits.
  EXPECT_EQ(formatFloat(1e21), "1e+21");
  EXPECT_EQ(formatFloat(123456789.0), "123456789");
  EXPECT_EQ(formatFloat(0.00001), "1e-05");
  EXPECT_EQ(formatFloat(NAN), "NaN");
}

}  // namespace
}  // namespace rvl
