/*
 * Checks base64 encoding and decoding by round trip, by a fixed text, with line breaks in the
 * input, and by the error message for malformed input.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, DecodesWhatItEncodes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths run 0, 37, 74 up to 222. As 37 leaves 1 when divided by 3, endings with no, one
  // and two padding characters come up.
  for (std::size_t len = 0; len <= all.size(); len += 37) {
    std::string part = all.substr(0, len);
    auto back = rvl::base64::decode(rvl::base64::encode(part));
    ASSERT_TRUE(back.has_value()) << len;
    EXPECT_EQ(*back, part);
  }
  EXPECT_EQ(rvl::base64::encode("hi!?"), "aGkhPw==");
}

TEST(Base64, SkipsLineBreaks) {
  auto got = rvl::base64::decode("aGkh\r\nPw==\n");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "hi!?");
}

// The position is that of the offending character, except for a cut-off final group, which is
// reported at its start: "aGkhPw" gives 4.
TEST(Base64, RejectsMalformedInputWithItsPosition) {
  struct Case {
    const char* in;
    const char* error;
  } cases[] = {
      {"aGk%Pw==", "illegal base64 data at input byte 3"},
      {"aGkhPw", "illegal base64 data at input byte 4"},  // truncated final group
      {"aGkhP===", "illegal base64 data at input byte 5"},
      {"aGk=aGk=", "illegal base64 data at input byte 4"},  // data after padding
      {"%3Csvg%3E", "illegal base64 data at input byte 0"},
      {"aGkhaGkhaG%h", "illegal base64 data at input byte 10"},  // after whole groups
  };
  for (const auto& c : cases) {
    auto got = rvl::base64::decode(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().message, c.error) << c.in;
  }
}

}  // namespace
