// The raw text of DevTools messages: strings that pages made invalid become readable, and the id of
// an answer is read from its first bytes.

#include "browser/devtools_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace rvl::browser {
namespace {

TEST(DevtoolsText, BadEscapesAndBytesBecomeReplacementCharacters) {
  struct Case {
    std::string raw, readable;
  };
  const Case cases[] = {
      // Half an emoji, at the end of a string and before more text; the other half alone.
      {R"({"s":"Great news \ud83d"})", R"({"s":"Great news \ufffd"})"},
      {R"({"s":"\uD83Dx\uD83D"})", R"({"s":"\ufffdx\ufffd"})"},
      {R"({"s":"\ude00!"})", R"({"s":"\ufffd!"})"},
      // Two highs in a row: the first is alone, the second pairs with what follows.
      {R"({"s":"\ud83d\ud83d\ude00"})", R"({"s":"\ufffd\ud83d\ude00"})"},
      // An escape cut short.
      {R"({"s":"\u12"})", R"({"s":"\ufffd12"})"},
      // An escaped backslash before "u" is text, not an escape.
      {R"({"s":"\\ud83d"})", R"({"s":"\\ud83d"})"},
      // Bytes that are no UTF-8.
      {"{\"s\":\"a\xff" "b\"}", "{\"s\":\"a\xEF\xBF\xBD" "b\"}"},
      // Valid text is left as it is: a whole pair, other escapes, UTF-8.
      {R"({"s":"\ud83d\ude00 \n \" \u00e9 é"})", R"({"s":"\ud83d\ude00 \n \" \u00e9 é"})"},
  };
  for (const auto& c : cases) {
    std::string readable = readableText(c.raw);
    EXPECT_EQ(readable, c.readable) << c.raw;
    EXPECT_FALSE(nlohmann::json::parse(readable, nullptr, false).is_discarded()) << c.raw;
  }
}

TEST(DevtoolsText, AnswerIdIsReadFromTheFirstBytes) {
  EXPECT_EQ(answerIdOf(R"({"id":42,"result":{"result":{"value":"xxx)"), 42);
  EXPECT_EQ(answerIdOf(R"( { "id" : 7 , "result")"), 7);
  EXPECT_EQ(answerIdOf(R"({"id":3})"), 3);
  // Events, other first members, and a number not yet whole are no answer's.
  EXPECT_EQ(answerIdOf(R"({"method":"Page.loadEventFired","params":{}})"), std::nullopt);
  EXPECT_EQ(answerIdOf(R"({"result":{},"id":3})"), std::nullopt);
  EXPECT_EQ(answerIdOf(R"({"id":12)"), std::nullopt);
  EXPECT_EQ(answerIdOf(R"({"id":"12",)"), std::nullopt);
}

}  // namespace
}  // namespace rvl::browser
