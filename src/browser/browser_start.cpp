#include "browser/browser.h"
#include "browser/deadlines.h"
#include "browser/process.h"
#include "browser/uafeed.h"
#include "browser/users.h"
#include "rvl/config.h"

namespace rvl::browser {

Cancels browserStart() {
  auto uafeed = [] { return fetchUafeedUserAgent(); };
  UserLimits limits;
  limits.maxUsers = cfg.maxUsers;
  limits.work = cfg.browserJobs;
  limits.idle = userIdleFromEnvironment(limits.idle);
  return installBrowser(programLaunchOptions(cfg, uafeed, runningAsRoot()), deadlinesFromEnvironment(), limits);
}

}  // namespace rvl::browser
