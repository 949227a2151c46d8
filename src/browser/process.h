#pragma once
// Starting and stopping the browser process, the one place that knows the operating system's
// process model (this build: POSIX, in process_posix.cpp).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace rvl::browser {

// A running browser that has announced its DevTools address.
class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  // The browser-level WebSocket address, "ws://127.0.0.1:PORT/devtools/browser/ID".
  virtual const std::string& devtoolsUrl() const = 0;
  virtual long pid() const = 0;
  // Ends the browser and everything it started, waits for them and removes the profile
  // directory. Safe to call more than once; the destructor calls it.
  virtual void stop() = 0;
};

// Creates a fresh, empty, private directory for one browser profile, named after this process
// (profileDirPrefix() followed by a random suffix).
Result<std::string> makeProfileDir();

// Where this process's profile directories are made: "<temporary folder>/rvl-profile-<pid>-".
std::string profileDirPrefix();

// Removes the profile directories that RVL processes no longer running left behind (one killed
// with -9 cannot remove its own): only this user's, and only those named after a process that has
// ended. Returns how many were removed.
int removeStaleProfiles();

// Runs `exe` with `args` and waits up to `timeout` for it to print its DevTools address. The
// process owns `profileDir` from here on: it is removed when the process is stopped, and at once
// when the start fails.
Result<std::unique_ptr<BrowserProcess>> startBrowser(const std::string& exe,
                                                     const std::vector<std::string>& args,
                                                     const std::string& profileDir,
                                                     std::chrono::milliseconds timeout);

// The full path of an executable: `name` itself when it contains a directory separator and is
// executable, else the first match on the search path; empty when there is none.
std::string lookPath(std::string_view name);

// Whether the program runs with administrator (root) rights.
bool runningAsRoot();

}  // namespace rvl::browser
