// Accounts and the sign-in: the accounts file and its hashes, Basic credentials as browsers send
// them, the answers to wrong or missing ones (401, or 407 in proxy form) and their slowing, and
// the user a request belongs to.

#include <gtest/gtest.h>

#include <chrono>

#include "access/accounts.h"
#include "access/sign_in.h"
#include "access/user_key.h"
#include "http/basic_auth.h"
#include "support/recording_writer.h"
#include "util/base64.h"

namespace rvl {
namespace {

using namespace std::chrono_literals;

// Hashes made by another tool: bcrypt of "ann-secret" (cost 4, to keep the test fast) and
// SHA-512-crypt of "bob:pass", whose password holds a colon.
constexpr const char* kFile =
    "# accounts\n"
    "ann:$2b$04$h5/f411PH5C7MccPT2nWbeYlPKxcdAp2FBOj5cegqsdXzas/2H8I.\n"
    "\n"
    "bob:$6$.5NjaDK9CSbtl8Af$U85PPs/zo/InRQxfjAEK8L1rm1DWpZbkf/A9f4zv/nc7L4gMpkTtCwmuWYb6R/en6jHEinEtasCH51nE5KoSD1\r\n"
    "old:$apr1$abcdefgh$0123456789012345678901\n"
    "plain:secret\n"
    "nohash\n";

// The count of 2 shows that the comment, the blank line, the $apr1$ hash, the plain password and
// the line without a colon make no accounts, and that the CR ending bob's line does not spoil his
// hash. Names and passwords are both case-sensitive.
TEST(Accounts, ChecksBcryptAndSha512AndSkipsOtherLines) {
  auto accounts = Accounts::parse(kFile);
  ASSERT_TRUE(accounts) << accounts.error().message;
  EXPECT_EQ(accounts->size(), 2u);
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  } cases[] = {
      {"ann", "ann-secret", true},  {"ann", "ann-secreT", false}, {"ann", "", false},
      {"bob", "bob:pass", true},    {"bob", "bob", false},        {"Ann", "ann-secret", false},
      {"old", "anything", false},   {"plain", "secret", false},   {"nobody", "ann-secret", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accounts->check(c.name, c.password), c.ok) << c.name << " " << c.password;
}

// A file that yields no account is an error, not an empty list, and so is a file that cannot be
// opened.
TEST(Accounts, AFileWithoutCheckableAccountsIsRefused) {
  EXPECT_FALSE(Accounts::parse("plain:secret\n# only this\n"));
  EXPECT_FALSE(Accounts::load("/nonexistent/accounts"));
}

// Hashes the same password twice, then sends one result through parse and check, so the line must
// carry all that checking needs, its salt included. The last check shows that "ä" and "a" are told
// apart.
TEST(Accounts, HashPasswordMakesSaltedSha512LinesThatCheck) {
  auto first = hashPassword("pässword with spaces");
  auto second = hashPassword("pässword with spaces");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$6$"));
  EXPECT_NE(*first, *second);  // a salt of its own each time
  auto accounts = Accounts::parse("cy:" + *first + "\n");
  ASSERT_TRUE(accounts);
  EXPECT_TRUE(accounts->check("cy", "pässword with spaces"));
  EXPECT_FALSE(accounts->check("cy", "password with spaces"));
}

// The pair is split at its first colon, so a password may hold more of them. The scheme matches in
// any case, and blanks around the parts are allowed.
TEST(BasicAuth, ReadsCredentialsAsBrowsersSendThem) {
  auto header = [](std::string_view scheme, std::string_view pair) {
    return std::string(scheme) + " " + base64::encode(pair);
  };
  auto parsed = parseBasic(header("Basic", "ann:pa:ss"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name, "ann");
  EXPECT_EQ(parsed->password, "pa:ss");
  // An empty password still counts as credentials; refusing it is left to the account check.
  EXPECT_TRUE(parseBasic(header("basic", "ann:")));
  EXPECT_TRUE(parseBasic("  BASIC\t" + base64::encode("a:b") + " "));
  // In turn: another scheme, a pair without a colon, text that is not base64, the scheme alone, a
  // longer word that begins with the scheme, and an empty header.
  for (const std::string& bad : {header("Bearer", "ann:x"), header("Basic", "no colon"), std::string("Basic !!!"),
                                 std::string("Basic"), std::string("Basicx YTpi"), std::string()}) {
    EXPECT_FALSE(parseBasic(bad)) << bad;
  }
  EXPECT_EQ(basicChallenge("RVL"), "Basic realm=\"RVL\"");
}

// Builds a bare GET from a fixed client address. An empty `header` adds no header at all, which
// stands for missing credentials.
http::Request requestWith(std::string header, std::string value, bool proxyForm = false) {
  http::Request r;
  r.method = "GET";
  r.path = "/";
  r.remoteAddr = "192.0.2.7:4000";
  r.proxyForm = proxyForm;
  if (!header.empty()) r.headers.emplace_back(std::move(header), std::move(value));
  return r;
}

// proxyForm decides both which header is read and how a refusal is worded: Authorization with 401,
// or Proxy-Authorization with 407. For an admitted request, status 0 and an empty body mean that
// admit wrote nothing, leaving the answer to whoever handles the request next.
TEST(SignIn, RightCredentialsPassWithTheirAccountOthersAreChallenged) {
  SignIn signIn(*Accounts::parse(kFile));
  const std::string ann = "Basic " + base64::encode("ann:ann-secret");
  const std::string wrong = "Basic " + base64::encode("ann:nope");
  struct Case {
    const char* what;
    http::Request r;
    bool admitted;
    int status;
    const char* challengeHeader;
  } cases[] = {
      {"right, start page", requestWith("Authorization", ann), true, 0, ""},
      {"right, proxy form", requestWith("Proxy-Authorization", ann, true), true, 0, ""},
      {"missing", requestWith("", ""), false, 401, "WWW-Authenticate"},
      {"wrong", requestWith("Authorization", wrong), false, 401, "WWW-Authenticate"},
      {"missing, proxy form", requestWith("", "", true), false, 407, "Proxy-Authenticate"},
      {"wrong, proxy form", requestWith("Proxy-Authorization", wrong, true), false, 407, "Proxy-Authenticate"},
      // Each header answers its own challenge: the site's Authorization is no proxy sign-in.
      {"Authorization in proxy form", requestWith("Authorization", ann, true), false, 407, "Proxy-Authenticate"},
      {"Proxy-Authorization at the start page", requestWith("Proxy-Authorization", ann), false, 401, "WWW-Authenticate"},
  };
  // The cases are taken by non-const reference because admit records the account in the request
  // itself.
  for (auto& c : cases) {
    testing::RecordingWriter w;
    EXPECT_EQ(signIn.admit(w, c.r), c.admitted) << c.what;
    EXPECT_EQ(w.status, c.status) << c.what;
    if (c.admitted) {
      EXPECT_EQ(c.r.account, "ann") << c.what;
      EXPECT_TRUE(w.body.empty()) << c.what;
    } else {
      // A refused request must not carry a name, since userKey would take it for a signed-in
      // account.
      EXPECT_EQ(c.r.account, "") << c.what;
      EXPECT_EQ(w.headers[c.challengeHeader], "Basic realm=\"RVL\"") << c.what;
    }
  }
}

TEST(SignIn, RememberedCredentialsPassOnlyAsTheyWere) {
  // Once "ann" with "\nb" has passed, the same bytes split elsewhere ("ann\n" with "b") are no
  // account, though they would read alike joined by a line break.
  SignIn signIn(*Accounts::parse("ann:" + *hashPassword("\nb") + "\n"));
  auto admit = [&](std::string_view pair) {
    auto r = requestWith("Authorization", "Basic " + base64::encode(pair));
    testing::RecordingWriter w;
    return signIn.admit(w, r) ? r.account : std::string("refused");
  };
  EXPECT_EQ(admit("ann:\nb"), "ann");
  // The repeat must give the same account when the credentials are already remembered.
  EXPECT_EQ(admit("ann:\nb"), "ann");
  // Has to come after an admitted sign-in, or there would be no remembered entry to confuse it
  // with.
  EXPECT_EQ(admit("ann\n:b"), "refused");
}

// With `free` at 2, the first two wrong attempts are answered at once and the third is held for
// lateBy.
TEST(SignIn, WrongOnesFromOneAddressAreAnsweredLateAfterAFew) {
  SignIn::Options options;
  options.failures.free = 2;
  options.lateBy = 300ms;
  SignIn signIn(*Accounts::parse(kFile), options);
  // Returns whether the answer took at least 300 ms, the same figure as lateBy; change both
  // together. Real time is measured, so the password check must stay well below that, or a prompt
  // answer would look late.
  auto attempt = [&](std::string from) {
    auto r = requestWith("Authorization", "Basic " + base64::encode("ann:guess"));
    r.remoteAddr = std::move(from);
    testing::RecordingWriter w;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(signIn.admit(w, r));
    EXPECT_EQ(w.status, 401);
    return std::chrono::steady_clock::now() - start >= 300ms;
  };
  EXPECT_FALSE(attempt("192.0.2.7:1"));
  EXPECT_FALSE(attempt("192.0.2.7:2"));
  EXPECT_TRUE(attempt("192.0.2.7:3"));  // the port changes, the address does not
  EXPECT_FALSE(attempt("192.0.2.8:1"));  // another address is not held up
}

// The time is passed in, so a ten-minute window is tested without waiting. With `free` at 2, the
// notes at 0 and 1 s are not slow, and those at 2 and 3 s are. `first` and `slowFirst` are set
// only on the note that begins each stage.
TEST(FailedSignIns, CountsPerAddressWithinTheWindow) {
  FailedSignIns failures({.free = 2, .window = 10min});
  // An hour past the clock's epoch, so t0 differs from a default-constructed time point.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  auto v = failures.note("a", t0);
  EXPECT_TRUE(v.first);
  EXPECT_FALSE(v.slow);
  v = failures.note("a", t0 + 1s);
  EXPECT_FALSE(v.first || v.slow);
  v = failures.note("a", t0 + 2s);
  EXPECT_TRUE(v.slow && v.slowFirst);
  v = failures.note("a", t0 + 3s);
  EXPECT_TRUE(v.slow && !v.slowFirst && !v.first);
  // After the window a new count begins, and it is logged again.
  v = failures.note("a", t0 + 11min);
  EXPECT_TRUE(v.first && !v.slow);
}

// The port and the brackets are dropped but an IPv6 zone stays. A bare "::1" must come back whole,
// although its last colon could pass for the start of a port.
TEST(UserKey, AnAccountWhereSignedInElseTheClientsAddress) {
  EXPECT_EQ(clientAddress("127.0.0.2:5000"), "127.0.0.2");
  EXPECT_EQ(clientAddress("[::1]:5000"), "::1");
  EXPECT_EQ(clientAddress("[fe80::1%eth0]:80"), "fe80::1%eth0");
  EXPECT_EQ(clientAddress("::1"), "::1");
  EXPECT_EQ(clientAddress("10.0.0.1"), "10.0.0.1");
  http::Request r;
  r.remoteAddr = "10.0.0.1:3000";
  EXPECT_EQ(userKey(r), "10.0.0.1");
  r.account = "ann";
  // The prefix keeps an account named like an address from sharing a key with the client at that
  // address.
  EXPECT_EQ(userKey(r), "account ann");
}

}  // namespace
}  // namespace rvl
