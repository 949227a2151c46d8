#pragma once
// The browser's command line: switches with their values, the executable, and the fixed tail
// (profile directory, DevTools on a pipe, the start page "about:blank").

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.h"

namespace rvl::browser {

struct Switch {
  std::string name;
  std::variant<bool, std::string> value;  // false leaves the switch out
};

class LaunchOptions {
 public:
  // The client defaults: the 27 switches every launch starts from.
  static LaunchOptions clientDefaults();

  // Adds a switch or, when one of that name exists, replaces its value in place.
  void set(std::string_view name, std::variant<bool, std::string> value);
  const std::vector<Switch>& switches() const { return switches_; }

  // The arguments after the executable: "--name" for true, "--name=value" for text, then
  // --user-data-dir=<profileDir>, --remote-debugging-pipe and "about:blank".
  std::vector<std::string> arguments(const std::string& profileDir) const;

  // The executable; empty means "search for the browser at launch".
  std::string execPath;
  // A running browser's DevTools address ("http://host:port" or "ws://host:port/devtools/browser/…")
  // to attach to instead of starting one; empty: start one. The switches do not reach it.
  std::string devtoolsAddress;

 private:
  std::vector<Switch> switches_;
};

// Whether -b names a running browser's DevTools address rather than an executable.
bool isDevtoolsAddress(std::string_view browserPath);

// The program's options from its configuration: the client defaults, then headless from -h,
// hide-scrollbars and enable-automation off, disable-blink-features=AutomationControlled, the
// user agent (-ua, with "uafeed" asking `uafeed` for it), the executable or the DevTools address of
// a running browser (-b), WebRTC kept to the proxy, and no-sandbox when `asRoot`, since the
// browser refuses to start as root without it.
LaunchOptions programLaunchOptions(const Config& config, const std::function<std::string()>& uafeed,
                                   bool asRoot);

// The names and install places tried, in order, when no executable is configured.
std::vector<std::string> browserCandidates();

// The first candidate that the executable lookup resolves, else "google-chrome".
std::string findBrowser();

}  // namespace rvl::browser
