#include "browser/launch_options.h"

#include <cstdlib>

#include "browser/process.h"

namespace rvl::browser {

LaunchOptions LaunchOptions::clientDefaults() {
  LaunchOptions o;
  for (const char* name :
       {"no-first-run", "no-default-browser-check", "headless", "hide-scrollbars", "mute-audio",
        "disable-background-networking"}) {
    o.set(name, true);
  }
  o.set("enable-features", std::string("NetworkService,NetworkServiceInProcess"));
  for (const char* name :
       {"disable-background-timer-throttling", "disable-backgrounding-occluded-windows",
        "disable-breakpad", "disable-client-side-phishing-detection", "disable-default-apps",
        "disable-dev-shm-usage", "disable-extensions"}) {
    o.set(name, true);
  }
  o.set("disable-features", std::string("site-per-process,Translate,BlinkGenPropertyTrees"));
  for (const char* name :
       {"disable-hang-monitor", "disable-ipc-flooding-protection", "disable-popup-blocking",
        "disable-prompt-on-repost", "disable-renderer-backgrounding", "disable-sync"}) {
    o.set(name, true);
  }
  o.set("force-color-profile", std::string("srgb"));
  o.set("metrics-recording-only", true);
  o.set("safebrowsing-disable-auto-update", true);
  o.set("enable-automation", true);
  o.set("password-store", std::string("basic"));
  o.set("use-mock-keychain", true);
  return o;
}

void LaunchOptions::set(std::string_view name, std::variant<bool, std::string> value) {
  for (Switch& s : switches_) {
    if (s.name == name) {
      s.value = std::move(value);
      return;
    }
  }
  switches_.push_back(Switch{std::string(name), std::move(value)});
}

std::vector<std::string> LaunchOptions::arguments(const std::string& profileDir) const {
  std::vector<std::string> args;
  for (const Switch& s : switches_) {
    if (const bool* on = std::get_if<bool>(&s.value)) {
      if (*on) args.push_back("--" + s.name);
    } else {
      args.push_back("--" + s.name + "=" + std::get<std::string>(s.value));
    }
  }
  args.push_back("--user-data-dir=" + profileDir);
  // DevTools on descriptors 3 and 4 rather than a port: nothing listens that a page could reach.
  args.push_back("--remote-debugging-pipe");
  args.push_back("about:blank");
  return args;
}

bool isDevtoolsAddress(std::string_view browserPath) {
  return browserPath.starts_with("http://") || browserPath.starts_with("ws://");
}

LaunchOptions programLaunchOptions(const Config& config, const std::function<std::string()>& uafeed,
                                   bool asRoot) {
  LaunchOptions o = LaunchOptions::clientDefaults();
  o.set("headless", config.headless);
  o.set("hide-scrollbars", false);
  o.set("enable-automation", false);
  o.set("disable-blink-features", std::string("AutomationControlled"));
  if (config.userAgent == "uafeed") {
    if (std::string ua = uafeed(); !ua.empty()) o.set("user-agent", ua);
  } else if (!config.userAgent.empty()) {
    o.set("user-agent", config.userAgent);
  }
  if (isDevtoolsAddress(config.browserPath)) {
    o.devtoolsAddress = config.browserPath;
  } else if (!config.browserPath.empty()) {
    std::string found = lookPath(config.browserPath);
    o.execPath = found.empty() ? config.browserPath : found;
  }
  // Every connection of a page goes through the context's relay (socks_relay.h); WebRTC's UDP
  // would go around it.
  o.set("force-webrtc-ip-handling-policy", std::string("disable_non_proxied_udp"));
  if (asRoot) o.set("no-sandbox", true);
  return o;
}

std::vector<std::string> browserCandidates() {
#ifdef _WIN32
  std::vector<std::string> list = {
      "chrome",
      "chrome.exe",
      "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
      "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
  };
  const char* profile = std::getenv("USERPROFILE");
  auto underProfile = [&](std::string rel) {
    return profile && *profile ? std::string(profile) + "\\" + rel : rel;
  };
  list.push_back(underProfile("AppData\\Local\\Google\\Chrome\\Application\\chrome.exe"));
  list.push_back(underProfile("AppData\\Local\\Chromium\\Application\\chrome.exe"));
  return list;
#else
  return {
      "chromium",
      "chromium-browser",
      "google-chrome",
      "google-chrome-stable",
      "google-chrome-beta",
      "google-chrome-unstable",
      "/usr/bin/chromium",
      "/usr/bin/chromium-browser",
      "/usr/bin/google-chrome",
      "/usr/lib/chromium/chromium",
      "/opt/google/chrome/chrome",
      "/snap/bin/chromium",
      "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
      "/Applications/Chromium.app/Contents/MacOS/Chromium",
  };
#endif
}

std::string findBrowser() {
  for (const std::string& name : browserCandidates()) {
    if (std::string found = lookPath(name); !found.empty()) return found;
  }
  return "google-chrome";
}

}  // namespace rvl::browser
