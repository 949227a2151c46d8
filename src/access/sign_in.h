#pragma once
// The sign-in that -accounts turns on: every request carries an account's name and password by
// HTTP Basic authentication (Authorization, or Proxy-Authorization for a browser that uses RVL as
// its proxy), or it is answered 401 (407 in proxy form) with the challenge that makes the browser
// ask for them, and goes no further. A request that passes carries its account's name onward
// (Request::account): with accounts on, a user is an account, whatever address it comes from.
//
//   SignIn signIn(std::move(*accounts));
//   options.gate = [&](auto& w, auto& r) { return signIn.admit(w, r); };
//
// Wrong credentials are logged once per address, and after a few from one address within a while
// each further one is answered a second late: guessing gets slow, while a thread is held no longer
// than that. Missing ones (every browser's first request) are neither logged nor counted. Right
// credentials are remembered (by a hash, never the password) so that a page's pictures cost no
// second check.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "access/accounts.h"
#include "http/http.h"

namespace rvl {

// The realm the browser names at its password prompt.
inline constexpr std::string_view kSignInRealm = "RVL";

// Counts wrong sign-ins per client address within a window.
class FailedSignIns {
 public:
  struct Options {
    int free = 5;  // wrong sign-ins within the window that are answered at once
    std::chrono::steady_clock::duration window = std::chrono::minutes(10);
  };
  struct Verdict {
    bool first = false;  // the address's first within the window: to be logged
    bool slow = false;   // past the free ones: to be answered late
    bool slowFirst = false;  // the first one answered late: to be logged
  };
  FailedSignIns() : FailedSignIns(Options{}) {}
  explicit FailedSignIns(Options options) : options_(options) {}

  Verdict note(const std::string& address, std::chrono::steady_clock::time_point now);

 private:
  struct Count {
    int n = 0;
    std::chrono::steady_clock::time_point since;
  };
  const Options options_;
  std::mutex mu_;
  std::map<std::string, Count> counts_;  // bounded, see note()
};

class SignIn {
 public:
  struct Options {
    FailedSignIns::Options failures;
    std::chrono::milliseconds lateBy = std::chrono::seconds(1);  // the delay of a slowed answer
  };
  explicit SignIn(Accounts accounts) : SignIn(std::move(accounts), Options{}) {}
  SignIn(Accounts accounts, Options options);

  // Sets r.account and returns true when the request signs in; else answers it and returns false.
  bool admit(http::ResponseWriter& w, http::Request& r);

 private:
  bool verify(std::string_view name, std::string_view password);

  const Accounts accounts_;
  const Options options_;
  FailedSignIns failures_;
  std::mutex mu_;
  std::set<std::string> verified_;  // hashes of right credentials; bounded
};

}  // namespace rvl
