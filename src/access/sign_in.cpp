/*
 * Checks a request's Basic credentials against the accounts and either lets it through or answers
 * it with a challenge. admit() drives the rest: verify() tries the remembered hashes before the
 * accounts' slower password check, and on failure note() counts the client's address and tells
 * admit() whether to log and whether to delay. The counts and the remembered hashes each have
 * their own mutex, since requests may arrive on several threads.
 */
#include "access/sign_in.h"

#include <thread>

#include <fmt/format.h>

#include "http/basic_auth.h"
#include "util/duration.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/sha256.h"

namespace rvl {
namespace {

// Addresses counted, and right credentials remembered, at most: a flood cannot grow them.
constexpr std::size_t kRemembered = 4096;

// The host part of "host:port" or "[v6]:port": the address a guesser cannot change per attempt.
std::string hostOf(std::string_view peer) { return std::string(peer.substr(0, peer.rfind(':'))); }

// Status and header go in pairs, 407 with Proxy-Authenticate and 401 with WWW-Authenticate; a
// browser shows its password prompt only for a matching pair.
void challenge(http::ResponseWriter& w, bool proxyForm) {
  w.setHeader(proxyForm ? "Proxy-Authenticate" : "WWW-Authenticate", basicChallenge(kSignInRealm));
  w.setHeader("Content-Type", "text/html");
  w.writeHeader(proxyForm ? 407 : 401);
  w.write("<HTML><BODY>This RVL asks for the name and password of your account.</BODY></HTML>\n");
}

}  // namespace

// The window runs from an address's first failure, not its latest. With free = 5, failures 1 to 5
// are not slow, the 6th sets slow and slowFirst, the 7th slow alone.
FailedSignIns::Verdict FailedSignIns::note(const std::string& address, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu_);
  // Only a new address can grow the map, so only that triggers the sweep; if dropping expired
  // counts frees nothing, all are dropped to keep the bound.
  if (counts_.size() >= kRemembered && !counts_.contains(address)) {
    std::erase_if(counts_, [&](const auto& entry) { return now - entry.second.since > options_.window; });
    if (counts_.size() >= kRemembered) counts_.clear();
  }
  Count& c = counts_[address];
  if (c.n == 0 || now - c.since > options_.window) c = Count{0, now};
  ++c.n;
  return Verdict{c.n == 1, c.n > options_.free, c.n == options_.free + 1};
}

SignIn::SignIn(Accounts accounts, Options options) : accounts_(std::move(accounts)), options_(options), failures_(options.failures) {}

bool SignIn::verify(std::string_view name, std::string_view password) {
  // The name's length goes first: no two pairs share a key, whatever bytes they hold (else "a\nb"
  // and "c" could pass as "a" with "b\nc").
  std::string key = sha256Hex(fmt::format("{}:{}{}", name.size(), name, password));
  {
    // The lock is released before the slow check below, so other sign-ins need not wait for it;
    // two threads checking the same pair merely insert the same key twice.
    std::lock_guard lock(mu_);
    if (verified_.contains(key)) return true;
  }
  if (!accounts_.check(name, password)) return false;
  std::lock_guard lock(mu_);
  if (verified_.size() >= kRemembered) verified_.clear();
  verified_.insert(std::move(key));
  return true;
}

bool SignIn::admit(http::ResponseWriter& w, http::Request& r) {
  const std::string header = r.header(r.proxyForm ? "Proxy-Authorization" : "Authorization");
  if (header.empty()) {
    challenge(w, r.proxyForm);
    return false;
  }
  auto credentials = parseBasic(header);
  if (credentials && verify(credentials->name, credentials->password)) {
    r.account = std::move(credentials->name);
    return true;
  }
  const std::string address = hostOf(r.remoteAddr);
  auto verdict = failures_.note(address, std::chrono::steady_clock::now());
  if (verdict.first) {
    RVL_LOG("{} Sign-in refused for {}: wrong name or password (further ones from this address are not logged)",
            r.remoteAddr, quote(credentials ? credentials->name : std::string("(unreadable)")));
  }
  if (verdict.slowFirst) {
    RVL_LOG("{} Too many wrong sign-ins from this address: each further one is answered {} late", r.remoteAddr,
            formatDuration(options_.lateBy));
  }
  // No lock is held here, so the delay holds up this request's thread alone.
  if (verdict.slow) std::this_thread::sleep_for(options_.lateBy);
  challenge(w, r.proxyForm);
  return false;
}

}  // namespace rvl
