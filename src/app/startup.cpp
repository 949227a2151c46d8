/*
 * Holds the steps of starting up, which turn the settings in cfg into a running server. Most of
 * them check one setting and put it where the rest of the program reads it, and a setting that
 * cannot be parsed ends the start with RVL_FATAL. The PORT variable must be applied before the
 * listen address is printed or used, since those steps read cfg.addr. The options and routes feed
 * the server, and serveForever comes last because it does not return.
 */
#include "app/startup.h"

#include <cstdlib>

#include "access/owner.h"
#include "access/sign_in.h"
#include "app/about_server.h"
#include "app/charset_routes.h"
#include "app/download_answer.h"
#include "app/exit.h"
#include "app/forget_server.h"
#include "app/limits.h"
#include "app/map_server.h"
#include "app/page_server.h"
#include "app/proxy_server.h"
#include "app/stop.h"
#include "browser/process.h"
#include "config/config.h"
#include "config/geometry.h"
#include "http/page_requests.h"
#include "http/router.h"
#include "ismap/img_server.h"
#include "shtml/imgz_server.h"
#include "store/bounded_store.h"
#include "ui/ui.h"
#include "util/http_client.h"
#include "util/interfaces.h"
#include "util/log.h"
#include "util/own_address.h"
#include "util/quote.h"

namespace rvl {

// Chosen when compiling, so it names the target of the build and not the machine: a 32-bit x86
// build says 386 on a 64-bit system too.
const char* archName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

void logBanner(const std::vector<std::string>& args) {
  RVL_LOG("Ruvelo Version {} ({})\n", kVersion, archName());
  RVL_LOG("Using embedded ca-certs from {}", httpc::caSource());
  RVL_LOG("Args: {}", quoteList(args));
}

namespace {

// The host part of a listen address: "" of ":8080", "::1" of "[::1]:8080".
std::string_view listenHost(std::string_view addr) {
  // For "[::1]:8080" the bracket closes at index 4, so three characters are taken from index 1.
  // The colons inside the brackets are why this form is handled before the search for a port.
  if (addr.starts_with('[')) return addr.substr(1, addr.find(']') - 1);
  auto colon = addr.rfind(':');
  return colon == std::string_view::npos ? addr : addr.substr(0, colon);
}

}  // namespace

void removeLeftoverProfiles() {
  if (int n = browser::removeStaleProfiles(); n > 0) {
    RVL_LOG("Removed {} browser profile folder(s) left behind by an RVL that has ended", n);
  }
}

void applyPortEnv() {
  const char* port = std::getenv("PORT");
  if (port != nullptr && *port != '\0') cfg.addr = std::string(":") + port;
}

void printMyIPs(const std::string& addr) {
  RVL_LOG("Listen address: {}", addr);
  std::string host = addr.substr(0, addr.find(':'));
  if (!host.empty() && host != "0.0.0.0") return;
  auto ips = ipv4Addresses();
  if (!ips) {
    RVL_LOG("Unable to get interfaces: {}", ips.error().message);
    return;
  }
  std::string list;
  for (const auto& ip : *ips) list += ip + " ";
  RVL_LOG("My IP addresses: {}", list);
}

void parseDefaultGeometry() {
  auto geom = parseGeom(cfg.fgeom);
  // RVL_FATAL must not return, here and in the checks below, because the value is dereferenced
  // right after.
  if (!geom) RVL_FATAL("Unable to parse -g geometry flag / {}", geom.error().message);
  defGeom = *geom;
}

http::ServerOptions serverOptions() {
  http::ServerOptions options;
  // Also raises the process's open-file limit, so this call does more than compute a number.
  options.maxConnections = connectionCap(cfg.maxConns);
  auto allow = AllowList::parse(cfg.allow);
  if (!allow) RVL_FATAL("Unable to parse -allow networks / {}", allow.error().message);
  if (allow->allowsEveryone()) {
    RVL_LOG("Serving clients from any address (-allow any)");
  } else {
    RVL_LOG("Serving clients from {}", cfg.allow);
    options.allow = std::make_shared<const AllowList>(std::move(*allow));
  }
  // Worked out from the cap in force and not from the flag: an open-file limit of 1024 gives 480
  // connections when none are requested, and so 120 for one address.
  options.maxConnectionsPerAddress = connectionsPerAddressFor(options.maxConnections);
  if (!cfg.accounts.empty()) {
    auto accounts = Accounts::load(cfg.accounts);
    if (!accounts) RVL_FATAL("Unable to use -accounts / {}", accounts.error().message);
    RVL_LOG("Every user signs in: {} account(s) in {}", accounts->size(), cfg.accounts);
    // Lives as long as the server that calls it, which is never destroyed.
    auto signIn = std::make_shared<SignIn>(std::move(*accounts));
    // The pointer is captured by value: the gate outlives this function and keeps the SignIn
    // alive.
    options.gate = [signIn](http::ResponseWriter& w, http::Request& r) { return signIn->admit(w, r); };
  }
  return options;
}

void applyAdminNetworks() {
  if (auto set = setAdminNetworks(cfg.admin); !set) {
    RVL_FATAL("Unable to parse -admin networks / {}", set.error().message);
  }
  if (cfg.admin == "none") {
    RVL_LOG("Nobody may stop RVL over HTTP or see its settings (-admin none)");
  } else {
    RVL_LOG("The owner, who may stop RVL and see its settings, connects from {}", cfg.admin);
  }
}

void applyStoreLimits() {
  StoreLimits limits;
  limits.maxAge = cfg.noDel ? std::chrono::steady_clock::duration::zero()
                            : std::chrono::duration_cast<std::chrono::steady_clock::duration>(cfg.storeAge);
  // Widened before the shift, so that the multiplication by 1048576 is done in size_t: 64 becomes
  // 67108864. A negative setting gives 0 instead of wrapping to a huge cap.
  limits.maxBytes = cfg.storeMiB > 0 ? static_cast<std::size_t>(cfg.storeMiB) << 20 : 0;
  limits.keepUsed = cfg.noDel;
  processLedger().setLimits(limits);
}

// The wrappers nest, with notForPages outermost where it is used, around the charset conversion
// and the handler. A new route that serves rendered or stored content needs it too.
void registerRoutes(http::Server& server) {
  // What RVL renders or stores is never served to a page in a browser of today, the one it drives
  // above all; the start page alone and the stop have their own rules.
  server.handle("/", notForPages(pagesInClientCharset(pageServer)));
  server.handle("/map/", notForPages(mapsInClientCharset(mapServer)));
  server.handle("/img/", notForPages(imgServerMap));
  server.handle("/imgz/", notForPages(shtml::imgServerTxt));
  server.handle("/shutdown/", haltServer);
  server.handle("/about/", aboutServer);
  server.handle("/favicon.ico", http::notFound);
  server.handle("/dl/", notForPages(dlServer));
  server.handle("/forget/", notForPages(forgetServer));
  server.handleProxy(proxyInClientCharset(proxyServer));
}

void loadTemplate() {
  auto loaded = loadUiTemplate(rvlTemplate(cfg.htmFnam));
  if (!loaded) RVL_FATAL("{}", loaded.error().message);
}

void serveForever(http::Server& server) {
  auto port = server.listen(cfg.addr);
  if (!port) {
    RVL_LOG("{}", port.error().message);
    exitProcess(1);
  }
  // The port comes from listen, so this cannot be done earlier, and it must precede serve:
  // pageServer relies on it to recognise the proxy's own address from the first request on.
  own::setListenAddress(listenHost(cfg.addr), *port);
  auto served = server.serve();
  RVL_LOG("{}", served ? "http: Server closed" : served.error().message);
  // Reached after an orderly close too. If a stop path is already ending the process, this call
  // only sleeps until it has, and that path's status stands.
  exitProcess(1);
}

}  // namespace rvl
