// The browser's command line for the flag values that change it.

#include <gtest/gtest.h>

#include <algorithm>

#include "browser/launch_options.h"
#include "browser/process.h"

namespace rvl::browser {
namespace {

bool has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

bool hasSwitch(const std::vector<std::string>& args, const std::string& name) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    return a == "--" + name || a.starts_with("--" + name + "=");
  });
}

std::vector<std::string> commandLine(const Config& config, std::string feed = "", bool root = false) {
  int asked = 0;
  auto uafeed = [&] {
    ++asked;
    return feed;
  };
  auto args = programLaunchOptions(config, uafeed, root).arguments("/tmp/profile-x");
  EXPECT_EQ(asked, config.userAgent == "uafeed" ? 1 : 0);
  return args;
}

TEST(LaunchOptions, DefaultFlags) {
  Config config;
  auto args = commandLine(config, "Feed/1.0");
  ASSERT_GE(args.size(), 3u);
  // 27 client defaults less hide-scrollbars and enable-automation, plus the program's blink,
  // WebRTC and user agent switches, then the fixed tail.
  EXPECT_EQ(args.size(), 27u - 2 + 3 + 3);
  EXPECT_TRUE(has(args, "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"));
  EXPECT_TRUE(has(args, "--headless"));
  EXPECT_FALSE(hasSwitch(args, "hide-scrollbars"));
  EXPECT_FALSE(hasSwitch(args, "enable-automation"));
  EXPECT_FALSE(hasSwitch(args, "no-sandbox"));
  EXPECT_TRUE(has(args, "--disable-blink-features=AutomationControlled"));
  EXPECT_TRUE(has(args, "--user-agent=Feed/1.0"));
  EXPECT_TRUE(has(args, "--disable-background-networking"));
  EXPECT_TRUE(has(args, "--enable-features=NetworkService,NetworkServiceInProcess"));
  EXPECT_TRUE(has(args, "--disable-features=site-per-process,Translate,BlinkGenPropertyTrees"));
  EXPECT_TRUE(has(args, "--force-color-profile=srgb"));
  EXPECT_TRUE(has(args, "--password-store=basic"));
  std::vector<std::string> tail(args.end() - 3, args.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--user-data-dir=/tmp/profile-x",
                                             "--remote-debugging-pipe", "about:blank"}));
}

TEST(LaunchOptions, FlagsThatChangeIt) {
  Config config;
  config.headless = false;
  auto visible = commandLine(config);
  EXPECT_FALSE(hasSwitch(visible, "headless"));
  EXPECT_FALSE(hasSwitch(visible, "hide-scrollbars"));
  EXPECT_FALSE(hasSwitch(visible, "enable-automation"));
  // The feed gave nothing: no user agent.
  EXPECT_FALSE(hasSwitch(visible, "user-agent"));

  config = Config{};
  config.userAgent = "";
  EXPECT_FALSE(hasSwitch(commandLine(config), "user-agent"));

  config.userAgent = "X";
  auto own = commandLine(config);
  EXPECT_TRUE(has(own, "--user-agent=X"));
  EXPECT_EQ(own.back(), "about:blank");

  EXPECT_TRUE(has(commandLine(Config{}, "", true), "--no-sandbox"));
}

TEST(LaunchOptions, ExecutableLookup) {
  Config config;
  EXPECT_TRUE(programLaunchOptions(config, [] { return ""; }, false).execPath.empty());
  config.browserPath = "sh";
  EXPECT_EQ(programLaunchOptions(config, [] { return ""; }, false).execPath, lookPath("sh"));
  EXPECT_TRUE(lookPath("sh").starts_with("/"));
  config.browserPath = "/nonexistent";
  EXPECT_EQ(programLaunchOptions(config, [] { return ""; }, false).execPath, "/nonexistent");
  EXPECT_EQ(lookPath("no-such-program-here"), "");
  EXPECT_EQ(browserCandidates().front(), "chromium");
}

}  // namespace
}  // namespace rvl::browser
