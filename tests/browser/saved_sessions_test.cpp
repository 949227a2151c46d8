// What is kept of a user's session: cookies saved and read back in the form the browser takes
// them, in a file of RVL's user alone that is not named by the user's key, a damaged file skipped,
// and forgetting.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "browser/saved_sessions.h"
#include "util/short_id.h"

namespace rvl::browser {
namespace {

using nlohmann::json;

class SavedSessionsTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(base); }
  const std::filesystem::path base = std::filesystem::temp_directory_path() / ("rvl-sessions-" + newShortId());
  const std::filesystem::path dir = base / "state";
};

// As Storage.getCookies gives them.
const json kCookies = json::parse(R"([
  {"name":"login","value":"t0k3n","domain":"127.0.0.1","path":"/","expires":-1,"size":11,
   "httpOnly":true,"secure":false,"session":true,"sameSite":"Lax","priority":"Medium",
   "sourceScheme":"NonSecure","sourcePort":8000},
  {"name":"pref","value":"dark","domain":".example.org","path":"/","expires":4102444800,"size":8,
   "httpOnly":false,"secure":true,"session":false,"priority":"Medium"},
  {"name":"gone","value":"x","domain":"example.org","path":"/","expires":1000,"session":false},
  {"name":"part","value":"y","domain":"example.org","path":"/","session":true,
   "partitionKey":{"topLevelSite":"https://a.example","hasCrossSiteAncestor":false}}
])");

TEST_F(SavedSessionsTest, CookiesComeBackAsTheBrowserTakesThemInAPrivateFile) {
  auto sessions = SavedSessions::open(dir);
  ASSERT_TRUE(sessions) << sessions.error().message;
  const std::string key = "account ../../etc/passwd";
  ASSERT_TRUE((*sessions)->save(key, kCookies));

  auto file = (*sessions)->fileOf(key);
  EXPECT_EQ(file.parent_path(), dir);
  EXPECT_EQ(file.filename().string().find("passwd"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary file left

  auto loaded = (*sessions)->load(key);
  ASSERT_TRUE(loaded && *loaded);
  const json& back = **loaded;
  ASSERT_EQ(back.size(), 2u);  // the expired and the partitioned ones stay out
  EXPECT_EQ(back[0], json::parse(R"({"name":"login","value":"t0k3n","domain":"127.0.0.1","path":"/",
      "httpOnly":true,"secure":false,"sameSite":"Lax","priority":"Medium","sourceScheme":"NonSecure","sourcePort":8000})"));
  EXPECT_EQ(back[1]["expires"], 4102444800.0);
  EXPECT_FALSE(back[1].contains("size"));

  // Another user has nothing kept; saving again replaces.
  auto other = (*sessions)->load("10.0.0.9");
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
  ASSERT_TRUE((*sessions)->save(key, json::array()));
  EXPECT_TRUE((*(*sessions)->load(key))->empty());
}

TEST_F(SavedSessionsTest, ADamagedFileIsSkippedAndForgettingDeletes) {
  auto sessions = SavedSessions::open(dir);
  ASSERT_TRUE(sessions);
  for (const char* damaged : {"{\"user\":\"ann\",\"cook", "[1,2]", "{\"user\":\"someone else\",\"cookies\":[]}",
                              "{\"user\":\"ann\",\"cookies\":{}}", ""}) {
    std::ofstream((*sessions)->fileOf("ann")) << damaged;
    EXPECT_FALSE((*sessions)->load("ann")) << damaged;
  }
  EXPECT_TRUE((*sessions)->forget("ann"));
  EXPECT_FALSE((*sessions)->forget("ann"));
  EXPECT_FALSE(*(*sessions)->load("ann"));
}

TEST_F(SavedSessionsTest, AFolderThatCannotBeMadeFails) {
  std::filesystem::create_directories(base);
  std::ofstream(base / "file") << "x";
  EXPECT_FALSE(SavedSessions::open(base / "file"));
}

}  // namespace
}  // namespace rvl::browser
