#pragma once
// Starting and stopping the browser process, the one place that knows the operating system's
// process model (this build: POSIX, in process_posix.cpp).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace rvl::browser {

// The parent's ends of the pipe the started browser speaks the DevTools protocol on: commands
// are written to `toBrowser` (the browser's descriptor 3), answers and events are read from
// `fromBrowser` (its descriptor 4). -1 when there is none.
struct DevtoolsPipe {
  int toBrowser = -1;
  int fromBrowser = -1;
};

// How a browser process ended.
struct BrowserEnd {
  std::string how;        // "exit status 3", "killed by signal 6 (Aborted)"
  std::string lastLines;  // its last lines of output, joined by " / "; may be empty
};

// A running browser, spawned with the DevTools protocol on a pipe, so that it listens on no port.
class BrowserProcess {
 public:
  virtual ~BrowserProcess() = default;
  // Hands the DevTools pipe over to the caller, who closes it from then on; later calls get an
  // empty one. Ends not taken are closed when the process is stopped.
  virtual DevtoolsPipe takePipe() = 0;
  virtual long pid() const = 0;
  // Once the browser has ended by itself (waited for up to `wait`): how it ended and its last
  // lines of output, which say why; nothing while it still runs, and after stop().
  virtual std::optional<BrowserEnd> ended(std::chrono::milliseconds wait) = 0;
  // Ends the browser and everything it started, waits for them and removes the profile
  // directory. Safe to call more than once, from any thread; the destructor calls it.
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

// Runs `exe` with `args` and the DevTools pipe on its descriptors 3 and 4, and returns once it
// runs (the program has been executed; whether the browser is up is told by its first answer on
// the pipe). Its output is drained for as long as it runs. The process owns `profileDir` from
// here on: it is removed when the process is stopped, and at once when the start fails.
Result<std::unique_ptr<BrowserProcess>> startBrowser(const std::string& exe,
                                                     const std::vector<std::string>& args,
                                                     const std::string& profileDir);

// The full path of an executable: `name` itself when it contains a directory separator and is
// executable, else the first match on the search path; empty when there is none.
std::string lookPath(std::string_view name);

// Whether the program runs with administrator (root) rights.
bool runningAsRoot();

}  // namespace rvl::browser
