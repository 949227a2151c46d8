// The user-agent feed against a local server: only the first entry of a JSON list of strings is
// taken; everything else gives an empty text and its own log line.

#include <gtest/gtest.h>

#include "browser/uafeed.h"
#include "support/fixture_site.h"

namespace rvl::browser {
namespace {

using rvl::testing::FixtureAnswer;
using rvl::testing::FixtureSite;

struct Fetched {
  std::string agent;
  // What the fetch wrote to stderr. An empty agent can come from a failure or from an empty first
  // entry, and only this text tells them apart.
  std::string log;
};

// Sets the answer before the capture begins, so that the log holds what was written during the
// fetch. Reading the captured text also ends the capture, which must happen before the next call
// starts another.
Fetched fetch(FixtureSite& server, FixtureAnswer answer) {
  server.answer("/user-agents/user-agents.json", std::move(answer));
  ::testing::internal::CaptureStderr();
  std::string agent = fetchUafeedUserAgent(server.url("/user-agents/user-agents.json"));
  return {agent, ::testing::internal::GetCapturedStderr()};
}

TEST(Uafeed, AnswersAndTheirOutcome) {
  FixtureSite server;
  server.start();
  struct Case {
    FixtureAnswer answer;
    std::string agent;
    // A part of the expected log, not the whole: the decoding failures stop at the colon, because
    // the detail after it is not pinned down.
    std::string log;
  };
  // The list must decode as a whole: ["x", 3] gives nothing although its first entry is a string,
  // while text after the closing bracket does no harm. An empty first entry is taken as it is,
  // without moving on to "B", and null counts as an empty list. The 404 carries a valid list to
  // show that the status decides first.
  std::vector<Case> cases = {
      {{.status = 200, .body = R"(["UA one", "UA two", "UA three"])", .contentType = "application/json"}, "UA one",
       "Fetched user agent from uafeed: UA one\n"},
      {{.status = 200, .body = R"(["", "B"])", .contentType = "application/json"}, "", "Fetched user agent from uafeed: \n"},
      {{.status = 200, .body = R"(["first"] trailing garbage)", .contentType = "application/json"}, "first", "Fetched user agent from uafeed: first\n"},
      {{.status = 200, .body = "[]", .contentType = "application/json"}, "", "uafeed API returned no user agents\n"},
      {{.status = 200, .body = "null", .contentType = "application/json"}, "", "uafeed API returned no user agents\n"},
      {{.status = 200, .body = R"({"agents": ["x"]})", .contentType = "application/json"}, "", "Failed to decode uafeed user agents JSON: "},
      {{.status = 200, .body = R"(["x", 3])", .contentType = "application/json"}, "", "Failed to decode uafeed user agents JSON: "},
      {{.status = 200, .body = "<html>", .contentType = "text/html"}, "", "Failed to decode uafeed user agents JSON: "},
      {{.status = 404, .body = R"(["not read"])", .contentType = "text/plain"}, "", "uafeed API returned status: 404\n"},
      {{.status = 500, .body = "", .contentType = "text/plain"}, "", "uafeed API returned status: 500\n"},
  };
  for (const Case& c : cases) {
    Fetched got = fetch(server, c.answer);
    EXPECT_EQ(got.agent, c.agent) << c.answer.body;
    EXPECT_NE(got.log.find(c.log), std::string::npos) << got.log;
  }
}

TEST(Uafeed, SilentServerFailsAfterTheTimeLimit) {
  FixtureSite server;
  server.start();
  FixtureAnswer hang;
  hang.hang = true;
  Fetched got = fetch(server, hang);
  EXPECT_EQ(got.agent, "");
  EXPECT_NE(got.log.find("Failed to fetch user agents from uafeed: "), std::string::npos) << got.log;
  // Leaves out the first letter to match both "Timed out" and "timed out".
  EXPECT_NE(got.log.find("imed out"), std::string::npos) << got.log;
}

}  // namespace
}  // namespace rvl::browser
