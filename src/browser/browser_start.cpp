#include "browser/browser.h"
#include "browser/context.h"
#include "browser/deadlines.h"
#include "browser/process.h"
#include "browser/uafeed.h"
#include "rvl/config.h"

namespace rvl::browser {

Cancels browserStart() {
  auto uafeed = [] { return fetchUafeedUserAgent(); };
  return installContexts(programLaunchOptions(cfg, uafeed, runningAsRoot()), deadlinesFromEnvironment());
}

}  // namespace rvl::browser
