/*
 * Runs a table of User-Agent texts through showsNoPictures and linksInTextMode and compares both
 * answers row by row. The answers can differ: Lynx, w3m and ELinks show no pictures, yet
 * linksInTextMode is false for them.
 */
#include "ui/user_agent.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

// The User-Agent texts of the browsers old-computer users run (the text ones as Debian's
// packages send them).
TEST(UserAgent, TextBrowsersShowNoPictures) {
  struct Case {
    const char* userAgent;
    // For Links the last field in the parentheses decides: "text", "dump" or a size such as 80x25
    // makes both true, "x" or "fb" makes both false, as does a parenthesis that never closes.
    bool noPictures, linksText;
  } cases[] = {
      {"Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.8", true, false},
      {"Lynx/2.8.5rel.1 libwww-FM/2.14", true, false},
      {"w3m/0.5.3+git20230121", true, false},
      {"ELinks/0.13.2 (textmode; Linux 6.1 x86_64; 100x30-2)", true, false},
      {"Links (2.28; Linux 6.1 x86_64; GNU C 12.2; text)", true, true},
      {"Links (2.28; Linux 6.1 x86_64; GNU C 12.2; dump)", true, true},
      {"Links (0.99; Linux 2.4.20 i686; 80x25)", true, true},
      {"Links (2.28; Linux 6.1 x86_64; GNU C 12.2; x)", false, false},
      {"Links (2.28; Linux 6.1 x86_64; GNU C 12.2; fb)", false, false},
      {"Links (broken", false, false},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/533+ (KHTML, like Gecko)", false, false},
      {"NetSurf/3.10 (Linux)", false, false},
      {"Mozilla/4.0 (compatible; Dillo 3.0)", false, false},
      {"Mozilla/3.01 (Win95; I)", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showsNoPictures(c.userAgent), c.noPictures) << c.userAgent;
    EXPECT_EQ(linksInTextMode(c.userAgent), c.linksText) << c.userAgent;
  }
}

}  // namespace
}  // namespace rvl
