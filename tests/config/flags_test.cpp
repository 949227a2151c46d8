/*
 * Checks command-line parsing and the geometry scanner by calling them directly, with no browser
 * or server. Successful command lines go through a helper that supplies the program name and hands
 * back the filled Config, whose fields are then compared. Refusals, help and version texts all
 * come back through the error side of parseFlags, told apart by status: 2 for a bad command line,
 * 0 for a request that was answered.
 */
#include "config/flags.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/geometry.h"

namespace rvl {
namespace {

using namespace std::chrono_literals;

// Takes the arguments by value, so putting the program name in front changes only this copy. A
// failed parse is recorded but does not stop the test, and the caller still gets whatever Config
// was left.
Config parseOk(std::vector<std::string> args) {
  args.insert(args.begin(), "rvl");
  Config c;
  auto res = parseFlags(args, c);
  EXPECT_TRUE(res.has_value()) << (res ? "" : res.error().text);
  return c;
}

TEST(Flags, ValueSyntaxes) {
  EXPECT_EQ(parseOk({"-l", ":9000"}).addr, ":9000");
  EXPECT_EQ(parseOk({"-l=:9000"}).addr, ":9000");
  EXPECT_EQ(parseOk({"--l=:9000"}).addr, ":9000");
  EXPECT_EQ(parseOk({"-l", "-n"}).addr, "-n");  // the next argument is a value, whatever it is
  EXPECT_EQ(parseOk({"-q", "90", "-is=-5"}).defJpgQual, 90);
  EXPECT_EQ(parseOk({"-is=-5"}).defImgSize, -5);
  // An empty joined value still counts as a value and replaces the default "uafeed".
  EXPECT_EQ(parseOk({"-ua="}).userAgent, "");
  EXPECT_EQ(parseOk({"-s", "1m30s"}).delay, 90s);
  EXPECT_EQ(parseOk({"-s=500ms"}).delay, 500ms);
  // auto (the default) waits for a page that is done within its limit; a duration after it is fixed again.
  EXPECT_TRUE(parseOk({}).delayUntilQuiet);
  // The later of two settings wins completely: auto also replaces the 500ms with its own limit of
  // 5s.
  Config quiet = parseOk({"-s", "500ms", "-s", "auto"});
  EXPECT_TRUE(quiet.delayUntilQuiet);
  EXPECT_EQ(quiet.delay, 5s);
  auto values = flagValues(quiet);
  // The listing must say auto, not the 5s limit, and names the flag without its dash.
  EXPECT_NE(std::ranges::find(values, std::pair<std::string, std::string>{"s", "auto"}), values.end());
  Config fixed = parseOk({"-s", "auto", "-s", "1s"});
  EXPECT_FALSE(fixed.delayUntilQuiet);
  EXPECT_EQ(fixed.delay, 1s);
}

TEST(Flags, BooleansTakeValuesOnlyJoined) {
  EXPECT_TRUE(parseOk({}).headless);
  EXPECT_FALSE(parseOk({"-h=false"}).headless);
  EXPECT_TRUE(parseOk({"-n"}).noDel);
  // "false" is not a flag: parsing stops there and ignores the rest.
  Config c = parseOk({"-h", "false", "-l", ":1"});
  EXPECT_TRUE(c.headless);
  EXPECT_EQ(c.addr, ":8080");
}

TEST(Flags, StopsAtFirstNonFlag) {
  // "-t" consumes "png", so "extra" is the first argument that is neither flag nor value, and "-m
  // html" after it is left unread.
  Config c = parseOk({"-t", "png", "extra", "-m", "html"});
  EXPECT_EQ(c.defType, "png");
  EXPECT_EQ(c.rvlMode, "ismap");
  EXPECT_EQ(parseOk({"--", "-t", "png"}).defType, "zif");
  EXPECT_EQ(parseOk({"-", "-t", "png"}).defType, "zif");
}

TEST(Flags, Rejections) {
  struct Case {
    std::vector<std::string> args;
    // Only a part of the expected message, so the overflow and duration cases need not fix the
    // reason given.
    std::string line;
  } cases[] = {
      {{"rvl", "-x"}, "flag provided but not defined: -x"},
      {{"rvl", "-l"}, "flag needs an argument: -l"},
      {{"rvl", "-q", "high"}, "invalid value \"high\" for flag -q: expected int"},
      {{"rvl", "-q", "99999999999999999999"}, "for flag -q"},
      {{"rvl", "-h=maybe"}, "for flag -h"},
      {{"rvl", "-s", "2"}, "for flag -s"},
      {{"rvl", "-s", "2x"}, "for flag -s"},
      {{"rvl", "-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    Config cfg;
    auto res = parseFlags(c.args, cfg);
    // Must stop here on success, since error() may only be read when there is no value.
    ASSERT_FALSE(res.has_value()) << c.args[1];
    EXPECT_EQ(res.error().status, 2);
    EXPECT_NE(res.error().text.find(c.line), std::string::npos) << res.error().text;
    EXPECT_NE(res.error().text.find("Usage of rvl:"), std::string::npos);
  }
}

TEST(Flags, HelpListsEveryFlagWithDefaults) {
  Config cfg;
  auto res = parseFlags({"rvl", "-help"}, cfg);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().status, 0);
  const std::string& text = res.error().text;
  for (auto name : {"-b", "-g", "-h", "-is", "-l", "-m", "-n", "-q", "-ra", "-s", "-se", "-t", "-ua", "-ui"}) {
    // A space or line end must follow the name, otherwise "-s" would be found in "-se".
    bool listed = text.find(std::string("  ") + name + " ") != std::string::npos ||
                  text.find(std::string("  ") + name + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << name;
  }
  // Every default that is not the zero value shows once, in the help text or after it.
  for (auto [name, shown] : std::initializer_list<std::pair<const char*, const char*>>{
           {"ex", "(default 30m0s)"}, {"g", "(default \"1152x600x216\")"}, {"h", "(default true)"},
           {"is", "(default 200)"}, {"l", "default :8080"}, {"m", "(default \"ismap\")"},
           {"q", "default 75%"}, {"ra", "(default true)"}, {"s", "(default auto)"}, {"se", "(default \"https://"},
           {"sm", "(default 256)"}, {"t", "(default \"zif\")"}, {"ua", "(default \"uafeed\")"},
           {"ui", "(default \"rvl.html\")"}}) {
    auto start = text.find(std::string("\n  -") + name + " ");
    if (start == std::string::npos) start = text.find(std::string("\n  -") + name + "\n");
    ASSERT_NE(start, std::string::npos) << name;
    // For the last flag the search gives npos; the length is then still larger than the rest, and
    // substr cuts it at the end of the text.
    std::string entry = text.substr(start, text.find("\n  -", start + 1) - start);
    auto at = entry.find(shown);
    EXPECT_NE(at, std::string::npos) << entry;
    // Starting 7 characters on, the length of "default", passes the word just matched, with or
    // without a bracket before it, so only a second mention is found.
    EXPECT_EQ(entry.find("default", at + 7), std::string::npos) << entry;
  }
  EXPECT_NE(text.find(std::string("  -version\n    \tPrint the version (") + kVersion + ") and exit"), std::string::npos);
  auto version = parseFlags({"rvl", "-version"}, cfg);
  ASSERT_FALSE(version.has_value());
  EXPECT_EQ(version.error().status, 0);
  EXPECT_EQ(version.error().text, std::string("RVL ") + kVersion + "\n");
}


TEST(Geometry, ScannerCases) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; error is used only when it is false.
    Geom g;
    const char* error;
  } cases[] = {
      {"1152x600x216", true, {1152, 600, 216}, ""},
      {"1024x0x256", true, {1024, 0, 256}, ""},
      {"1024x768x256extra", true, {1024, 768, 256}, ""},
      {"+10x-5x3", true, {10, -5, 3}, ""},
      {"1024x768", false, {}, "unexpected EOF"},
      {"", false, {}, "unexpected EOF"},
      {"axbxc", false, {}, "expected integer"},
      {"1024X768X2", false, {}, "input does not match format"},
      {"99999999999999999999x1x1", false, {}, "value out of range"},
  };
  for (const auto& c : cases) {
    auto g = parseGeom(c.text);
    ASSERT_EQ(g.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(formatGeom(*g), formatGeom(c.g)) << c.text;
    } else {
      EXPECT_NE(g.error().message.find(c.error), std::string::npos) << g.error().message;
    }
  }
  // The loop compares two results of formatGeom, which would agree even if both were wrong, so its
  // exact output is pinned here.
  EXPECT_EQ(formatGeom({1152, 600, 216}), "{w:1152 h:600 c:216}");
}

}  // namespace
}  // namespace rvl
