// Starting the browser process, with small shell scripts in the browser's place: the DevTools
// pipe on its descriptors 3 and 4 and nothing else of ours, what a browser that dies at start is
// reported with, and a temporary folder too long for the socket the browser makes in it.

#include "browser/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "browser/browser_host.h"
#include "support/eventually.h"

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

// What the browser writes on its DevTools pipe up to the first NUL; empty when nothing comes
// within 30 s.
std::string readMessage(int fd) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char c;
    if (::read(fd, &c, 1) != 1) return {};
    if (c == '\0') return got;
    got += c;
  }
}

// The descriptors a process has open, each with what it refers to.
std::map<int, std::string> openDescriptors(long pid) {
  std::map<int, std::string> fds;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    fds[std::stoi(e.path().filename().string())] = fs::read_symlink(e.path(), ec).string();
  }
  return fds;
}

std::string pipeName(int fd) {
  struct stat st{};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return "pipe:[" + std::to_string(st.st_ino) + "]";
}

// The browser reads commands on its descriptor 3 and answers on 4, both ours; nothing else we
// hold open (here a descriptor without close-on-exec) reaches it.
TEST_F(BrowserStart, TheBrowserGetsTheDevtoolsPipeAndNothingElseOfOurs) {
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  std::string exe = script("echoes", "exec cat <&3 >&4\n");
  std::string dir = profile(root / "p");
  auto started = startBrowser(exe, {}, dir);
  ::close(stray);
  ASSERT_TRUE(started) << started.error().message;
  DevtoolsPipe pipe = (*started)->takePipe();
  ASSERT_GE(pipe.toBrowser, 0);
  ASSERT_GE(pipe.fromBrowser, 0);
  EXPECT_EQ((*started)->takePipe().toBrowser, -1) << "handed over once";

  const long pid = (*started)->pid();
  std::map<int, std::string> fds;
  // The script has run cat once the descriptors it reads and writes are the pipe's.
  EXPECT_TRUE(rvl::testing::eventually([&] {
    fds = openDescriptors(pid);
    return fds.size() == 5 && fds[0] == fds[3];
  })) << fds.size() << " descriptors";
  EXPECT_EQ(fds[3], pipeName(pipe.toBrowser));
  EXPECT_EQ(fds[4], pipeName(pipe.fromBrowser));
  EXPECT_EQ(fds[1], fds[4]);
  EXPECT_EQ(fds[2].rfind("pipe:[", 0), 0u) << fds[2];

  ASSERT_EQ(::write(pipe.toBrowser, "ping\0", 5), 5);
  EXPECT_EQ(readMessage(pipe.fromBrowser), "ping");
  EXPECT_FALSE((*started)->ended(0ms)) << "still running";
  ::close(pipe.toBrowser);
  ::close(pipe.fromBrowser);
  (*started)->stop();
  EXPECT_FALSE(fs::exists(dir));
}

// The start is told by the browser's first answer on its pipe; one that dies first is reported
// with how it ended and its last lines of output.
TEST_F(BrowserStart, ABrowserThatDiesAtStartIsReportedWithHowItEndedAndItsLastLines) {
  struct Case {
    std::string body;
    std::string said;
  };
  for (const Case& c : {
           Case{"echo one >&2\necho two\necho three >&2\nprintf four >&2\nexit 3\n",
                "browser exited at start (exit status 3): two / three / four"},
           Case{"echo 'Aborting' >&2\nkill -ABRT $$\n", "browser exited at start (killed by signal 6 (Aborted)): Aborting"},
       }) {
    LaunchOptions options;
    options.execPath = script("dies", c.body);
    BrowserHost host(options, Deadlines{});
    auto started = host.ensureRunning();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, c.said);
    EXPECT_EQ(host.pid(), 0);
    EXPECT_EQ(host.profileDir(), "");
  }
}

// The script writes its temporary folder on its pipe, so that the test sees which one it got:
// inside the profile when that is short enough, else a short one that goes with the browser.
TEST_F(BrowserStart, TheBrowsersTemporaryFolderStaysShortEnoughForItsSocket) {
  std::string exe = script("tells", "printf '%s\\0' \"$TMPDIR\" >&4\nexec sleep 60\n");
  for (std::size_t length : {std::size_t{1}, std::size_t{90}}) {
    fs::path parent = root / std::string(length, 'd');
    std::string dir = profile(parent);
    auto started = startBrowser(exe, {}, dir);
    ASSERT_TRUE(started) << started.error().message;
    DevtoolsPipe pipe = (*started)->takePipe();
    const std::string tmp = readMessage(pipe.fromBrowser);
    ::close(pipe.toBrowser);
    ::close(pipe.fromBrowser);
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
