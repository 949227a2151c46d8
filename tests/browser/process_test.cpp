// Starting the browser process, with small shell scripts in the browser's place: what a browser
// that dies at start is reported with, a start that never announces itself, and a temporary
// folder too long for the socket the browser makes in it.

#include "browser/process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace rvl::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BrowserStart : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "rvl-process-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root = templ;
  }
  void TearDown() override { fs::remove_all(root); }

  // An executable script at root/name.
  std::string script(const std::string& name, const std::string& body) {
    fs::path path = root / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // A fresh profile folder below `parent`.
  std::string profile(const fs::path& parent) {
    fs::create_directories(parent);
    std::string templ = (parent / "rvl-profile-XXXXXX").string();
    EXPECT_NE(::mkdtemp(templ.data()), nullptr);
    return templ;
  }

  fs::path root;
};

TEST_F(BrowserStart, ABrowserThatDiesAtStartIsReportedWithHowItEndedAndItsLastLines) {
  std::string exe = script("dies", "echo one >&2\necho two\necho three >&2\necho four >&2\nexit 3\n");
  std::string dir = profile(root / "p");
  auto started = startBrowser(exe, {}, dir, 30s);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message,
            "browser exited before announcing its DevTools address (exit status 3): two / three / four");
  EXPECT_FALSE(fs::exists(dir)) << "the profile goes with the failed start";

  std::string killed = script("killed", "echo 'Aborting' >&2\nkill -ABRT $$\n");
  started = startBrowser(killed, {}, profile(root / "p"), 30s);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("(killed by signal 6 "), std::string::npos) << started.error().message;
  EXPECT_NE(started.error().message.find(": Aborting"), std::string::npos) << started.error().message;
}

TEST_F(BrowserStart, ABrowserThatNeverAnnouncesItselfTimesOut) {
  std::string exe = script("silent", "exec sleep 60\n");
  std::string dir = profile(root / "p");
  auto started = startBrowser(exe, {}, dir, 300ms);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().timedOut()) << started.error().message;
  EXPECT_FALSE(fs::exists(dir));
}

// The script announces its temporary folder as its address, so that the test sees which one it
// got: inside the profile when that is short enough, else a short one that goes with the browser.
TEST_F(BrowserStart, TheBrowsersTemporaryFolderStaysShortEnoughForItsSocket) {
  std::string exe = script("announces", "echo \"DevTools listening on $TMPDIR\"\nexec sleep 60\n");
  for (std::size_t length : {std::size_t{1}, std::size_t{90}}) {
    fs::path parent = root / std::string(length, 'd');
    std::string dir = profile(parent);
    auto started = startBrowser(exe, {}, dir, 30s);
    ASSERT_TRUE(started) << started.error().message;
    const std::string tmp = (*started)->devtoolsUrl();
    EXPECT_TRUE(fs::is_directory(tmp)) << tmp;
    EXPECT_LE(tmp.size() + 46, 107u) << tmp;
    EXPECT_EQ(tmp.starts_with(dir), dir.size() + 4 <= 61) << tmp;
    (*started)->stop();
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(fs::exists(tmp)) << tmp;
  }
}

}  // namespace
}  // namespace rvl::browser
