// RVL: start-up in order, then serving until a signal or /shutdown/ stops the proxy.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/limits.h"
#include "app/passwd_command.h"
#include "app/startup.h"
#include "app/stop.h"
#include "config/config.h"
#include "config/flags.h"
#include "config/geometry.h"
#include "util/log.h"

// Runs the start-up steps in a fixed order: the flags fill cfg before later steps read it, and
// createServer comes before srv() is used.
int main(int argc, char** argv) {
  using namespace rvl;
  std::vector<std::string> args(argv, argv + argc);
  // Checked before the flags, so parseFlags does not see the arguments of a password command.
  if (asksForPasswd(args)) return passwdCommand(args);
  if (auto parsed = parseFlags(args, cfg); !parsed) {
    fmt::print(stderr, "{}", parsed.error().text);
    return parsed.error().status;
  }
  logBanner(args);
  applyPortEnv();
  printMyIPs(cfg.addr);
  parseDefaultGeometry();
  createServer(serverOptions());
  applyAdminNetworks();
  applyStoreLimits();
  removeLeftoverProfiles();
  prepareBrowser(cfg);
  startSignalWatcher();
  registerRoutes(srv());
  RVL_LOG("Default Img Type: {}, Geometry: {}", cfg.defType, formatGeom(defGeom));
  loadTemplate();
  RVL_LOG("Starting RVL http server");
  startHousekeeping(srv());
  // Everything above must be done by now, as this call serves; should it return, main ends with
  // status 0.
  serveForever(srv());
}
