#include "util/readable_ascii.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

TEST(ReadableAscii, WritesEveryCharacterAsReadableAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"caf\xc3\xa9 \xc2\xa9 \xc3\xbf", "caf&#233; &#169; &#255;"},
      {"don\xe2\x80\x99t \xe2\x80\x98q\xe2\x80\x99 \xe2\x80\x9cqq\xe2\x80\x9d", "don't 'q' &quot;qq&quot;"},
      {"a\xe2\x80\x93" "b\xe2\x80\x94" "c\xe2\x80\xa6 \xe2\x80\xa2 x\xc2\xa0y", "a-b-c... * x y"},
      {"soft\xc2\xadhy\xe2\x80\x8bphen", "softhyphen"},
      {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xce\xb1\xce\xb2\xce\xb3", "Privet avg"},
      // Russian and Ukrainian by their usual romanisation, Greek by the UN's.
      {"Жёлтый чай, щука, юла, яблоко, йод", "Zheltyy chay, shchuka, yula, yabloko, yod"},
      {"Щастя, їжак і Київ", "Shchastya, yizhak i Kyyiv"},
      {"Αθήνα", "Athina"},
      // Superscripts and subscripts as typed in plain text; a lone Latin-1 one stays a reference.
      {"2ⁿ⁻¹ H₂O x² 10⁶", "2^(n-1) H_2O x&#178; 10^6"},
      {"\xc5\x81\xc3\xb3\x64\xc5\xba", "L&#243;dz"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "ri ben"},
      {"smile \xf0\x9f\x98\x80 bad \xff\xc3", "smile ? bad ??"},
      {"<img alt=\"\xd0\x94\xd0\xb0\">", "<img alt=\"Da\">"},
      {"\xc2\x85", "?"},
      {"plain <b>ascii</b> &amp;", "plain <b>ascii</b> &amp;"},
  };
  for (const auto& [in, want] : cases) {
    std::string out = readableAscii(in);
    EXPECT_EQ(out, want) << in;
    for (unsigned char c : out) ASSERT_LT(c, 128) << in;
  }
}

}  // namespace
}  // namespace rvl
