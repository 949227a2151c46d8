// Accounts and sessions that survive, with the real binary and browser: with -accounts a user is
// an account, so two accounts from one address keep their cookies apart; wrong or missing
// credentials are answered 401 at the start page and 407 in proxy form and never reach a site;
// with -state a login cookie outlives an idle close and a restart of RVL, a damaged session file
// is skipped, and "Forget me" ends the session and deletes what was kept.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "access/accounts.h"
#include "harness.h"
#include "ui/texts.h"
#include "util/base64.h"
#include "util/sha256.h"
#include "util/short_id.h"

namespace rvl::e2e {
namespace {

std::string basic(std::string_view name, std::string_view password) {
  return "Basic " + base64::encode(fmt::format("{}:{}", name, password));
}

HttpOptions as(std::string_view name, std::string_view password) {
  HttpOptions o;
  o.timeout = 120s;
  o.headers = {"Authorization: " + basic(name, password)};
  return o;
}

class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir);
    std::ofstream file(accountsFile);
    for (const char* name : {"ann", "bob"}) file << name << ":" << *hashPassword(std::string(name) + "-pw") << "\n";
    // /set?v sets a login cookie that lasts the session and one that lasts an hour; /echo shows
    // the cookies it was sent. Every Authorization a page request carries is recorded.
    site.handle("/set", [this](http::ResponseWriter& w, const http::Request& r) {
      note(r);
      w.setHeader("Set-Cookie", "login=" + r.rawQuery + "; Path=/; HttpOnly");
      answerHtml(w, "<html><body>set " + r.rawQuery + "</body></html>");
    });
    site.handle("/echo", [this](http::ResponseWriter& w, const http::Request& r) {
      note(r);
      answerHtml(w, "<html><body>cookie: [" + r.header("Cookie") + "]</body></html>");
    });
    site.start();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void note(const http::Request& r) {
    std::lock_guard lock(mu);
    for (const char* h : {"Authorization", "Proxy-Authorization"}) seenAuthorization += r.header(h);
  }

  std::vector<std::string> flags() const {
    return {"-m", "html", "-accounts", accountsFile.string(), "-state", stateDir.string()};
  }
  std::string page(const RvlProcess& rvl, std::string_view path) const {
    return rvl.url("/?m=html&url=" + site.url(path));
  }

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rvl-accounts-" + newShortId());
  const std::filesystem::path accountsFile = dir / "accounts";
  const std::filesystem::path stateDir = dir / "state";
  FixtureSite site;
  std::mutex mu;
  std::string seenAuthorization;
};

TEST_F(Accounts, WrongOrMissingCredentialsAreChallengedAndReachNoSite) {
  RvlProcess rvl({.args = flags()});
  struct Case {
    const char* what;
    std::vector<std::string> headers;
  } cases[] = {
      {"missing", {}},
      {"wrong password", {"Authorization: " + basic("ann", "bob-pw")}},
      {"unknown name", {"Authorization: " + basic("cy", "ann-pw")}},
      {"not Basic", {"Authorization: Bearer abc"}},
  };
  for (const auto& c : cases) {
    for (const std::string& path : std::vector<std::string>{"/", "/?m=html&url=" + site.url("/echo"), "/about/", "/img/x.gif"}) {
      HttpOptions o;
      o.headers = c.headers;
      auto res = httpGet(rvl.url(path), o);
      EXPECT_EQ(res.status, 401) << c.what << " " << path;
      EXPECT_EQ(res.headers["www-authenticate"], "Basic realm=\"RVL\"") << c.what << " " << path;
    }
  }
  // In proxy form the browser's proxy setting signs in.
  const std::string target = site.url("/echo");
  for (const std::string& credentials : {std::string(), "Proxy-Authorization: " + basic("ann", "wrong") + "\r\n",
                                         "Authorization: " + basic("ann", "ann-pw") + "\r\n"}) {
    std::string answer = rawExchange(rvl.port(), fmt::format("GET {} HTTP/1.0\r\n{}\r\n", target, credentials));
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 407") || answer.starts_with("HTTP/1.1 407")) << credentials << answer;
    EXPECT_NE(answer.find("Proxy-Authenticate: Basic realm=\"RVL\""), std::string::npos) << answer;
  }
  EXPECT_TRUE(rvl.waitForLog("Sign-in refused for \"ann\""));
  // Logged once for the address, however many followed.
  EXPECT_EQ(rvl.log().find("Sign-in refused"), rvl.log().rfind("Sign-in refused"));
  std::string answer = rawExchange(rvl.port(), fmt::format("GET {} HTTP/1.0\r\nProxy-Authorization: {}\r\n\r\n",
                                                           target, basic("ann", "ann-pw")), 120s);
  EXPECT_NE(answer.find("cookie: []"), std::string::npos) << answer;
  std::lock_guard lock(mu);
  EXPECT_EQ(seenAuthorization, "");
}

TEST_F(Accounts, TwoAccountsFromOneAddressKeepTheirPagesAndCookiesApart) {
  RvlProcess rvl({.args = flags()});
  auto ann = httpGet(page(rvl, "/set?ann"), as("ann", "ann-pw"));
  auto bob = httpGet(page(rvl, "/set?bob"), as("bob", "bob-pw"));
  ASSERT_EQ(ann.status, 200) << ann.body;
  ASSERT_EQ(bob.status, 200) << bob.body;
  // Each account's tab still shows its own page: ann's reload is of ann's page.
  auto reloaded = httpPost(page(rvl, "/echo"), "Fn=Re", "application/x-www-form-urlencoded", as("ann", "ann-pw"));
  EXPECT_NE(reloaded.body.find("set ann"), std::string::npos) << reloaded.body;
  EXPECT_NE(httpGet(page(rvl, "/echo"), as("ann", "ann-pw")).body.find("cookie: [login=ann]"), std::string::npos);
  EXPECT_NE(httpGet(page(rvl, "/echo"), as("bob", "bob-pw")).body.find("cookie: [login=bob]"), std::string::npos);
}

TEST_F(Accounts, ALoginOutlivesAnIdleCloseAndARestartAndForgetMeEndsIt) {
  const std::string annFile = (stateDir / (sha256Hex("account ann") + ".session")).string();
  {
    RvlProcess rvl({.args = flags(), .env = {{"RVL_USER_IDLE", "2s"}}});
    ASSERT_EQ(httpGet(page(rvl, "/set?ann"), as("ann", "ann-pw")).status, 200);
    ASSERT_TRUE(rvl.waitForLog("account ann Closing browser context after 2s without use", 60s)) << rvl.log();
    auto back = httpGet(page(rvl, "/echo"), as("ann", "ann-pw"));
    EXPECT_NE(back.body.find("cookie: [login=ann]"), std::string::npos) << back.body;
    EXPECT_NE(back.body.find(text::kSessionBroughtBack), std::string::npos) << back.body;
    EXPECT_EQ(rvl.stop(), 1);
    EXPECT_NE(rvl.log().find("account ann Saved the session"), std::string::npos) << rvl.log();
  }
  struct stat st{};
  ASSERT_EQ(::stat(annFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Bob's file is damaged: skipped, and bob starts afresh.
  std::ofstream(stateDir / (sha256Hex("account bob") + ".session")) << "{\"user\": \"account bob\", \"cook";

  RvlProcess rvl({.args = flags()});
  auto ann = httpGet(page(rvl, "/echo"), as("ann", "ann-pw"));
  EXPECT_NE(ann.body.find("cookie: [login=ann]"), std::string::npos) << ann.body;
  EXPECT_NE(ann.body.find(text::kSessionBroughtBack), std::string::npos) << ann.body;
  auto bob = httpGet(page(rvl, "/echo"), as("bob", "bob-pw"));
  EXPECT_EQ(bob.status, 200);
  EXPECT_NE(bob.body.find("cookie: []"), std::string::npos) << bob.body;
  EXPECT_NE(bob.body.find(text::kSessionUnreadable), std::string::npos) << bob.body;
  EXPECT_TRUE(rvl.waitForLog("account bob Skipping the saved session"));

  // The start page offers the button; pressing it ends ann's session and deletes her file.
  EXPECT_NE(httpGet(rvl.url("/"), as("ann", "ann-pw")).body.find("/forget/"), std::string::npos);
  auto forgotten = httpPost(rvl.url("/forget/"), "forget=1", "application/x-www-form-urlencoded", as("ann", "ann-pw"));
  EXPECT_EQ(forgotten.status, 200);
  EXPECT_NE(forgotten.body.find(text::kSessionForgotten), std::string::npos) << forgotten.body;
  EXPECT_FALSE(std::filesystem::exists(annFile));
  auto after = httpGet(page(rvl, "/echo"), as("ann", "ann-pw"));
  EXPECT_NE(after.body.find("cookie: []"), std::string::npos) << after.body;
  EXPECT_EQ(after.body.find(text::kSessionBroughtBack), std::string::npos) << after.body;
  // A link cannot forget anybody.
  EXPECT_EQ(httpGet(rvl.url("/forget/"), as("bob", "bob-pw")).status, 405);
}

}  // namespace
}  // namespace rvl::e2e
