// The browser behind the running proxy: page requests drive a real Chromium, a browser that went
// away while idle is replaced by the next request, which goes ahead, a missing browser is reported on every request, the stop
// sequence leaves no browser and no profile behind, a proxy killed outright takes its browser
// with it, and no process of the browser listens on a TCP port.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

namespace fs = std::filesystem;

// A private temporary folder for rvl, so the browser profiles it creates can be found and counted.
struct TempDir {
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "rvl-e2e-browser-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path); }
  // What is left below the folder, one name a line.
  std::string leftovers() const {
    std::string names;
    for (const auto& e : fs::directory_iterator(path)) names += e.path().filename().string() + "\n";
    return names;
  }
  fs::path path;
};

// Process ids of browsers whose profile lies below `dir`.
std::vector<pid_t> browsersIn(const fs::path& dir) {
  std::vector<pid_t> found;
  std::string marker = "--user-data-dir=" + dir.string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string arg;
    bool ours = false;
    bool helper = false;  // renderers and other helpers carry --type=...; the browser does not
    while (std::getline(in, arg, '\0')) {
      if (arg.starts_with(marker)) ours = true;
      if (arg.starts_with("--type=")) helper = true;
    }
    if (ours && !helper) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

class BrowserE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    site.handle("/a.html", [](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "text/html");
      w.write("<title>A</title><p>fixture page A");
    });
    site.start();
  }

  RvlOptions options(std::vector<std::string> args = {}) {
    RvlOptions o;
    o.args = std::move(args);
    o.env = {{"TMPDIR", tmp.path.string()}};
    return o;
  }

  std::string page() { return rvl::e2e::httpGet(proc->url("/?url=" + site.url("/a.html") + "&m=html")).body; }

  TempDir tmp;
  FixtureSite site;
  std::unique_ptr<RvlProcess> proc;
};

TEST_F(BrowserE2E, ReplacesAGoneBrowserAndStopsTheLiveOne) {
  proc = std::make_unique<RvlProcess>(options());
  // No browser before the first page request.
  EXPECT_TRUE(browsersIn(tmp.path).empty());

  HttpResult first = httpGet(proc->url("/?url=" + site.url("/a.html") + "&m=html"));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body.find(text::kContextError), std::string::npos) << first.body;
  EXPECT_TRUE(proc->waitForLog("Processing Navigate Request for " + site.url("/a.html")));
  auto browsers = browsersIn(tmp.path);
  ASSERT_EQ(browsers.size(), 1u);

  ::kill(browsers[0], SIGKILL);
  // The proxy notices at once.
  ASSERT_TRUE(proc->waitForLog("The DevTools connection to the browser has ended"));
  // The next request starts a new browser and goes ahead, telling the user what was lost.
  HttpResult second = httpGet(proc->url("/?url=" + site.url("/a.html") + "&m=html"));
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.headers["content-type"].rfind("text/html", 0), 0u) << second.headers["content-type"];
  EXPECT_EQ(second.body.rfind(std::string(text::kBrowserRestarted) + "<BR>\n", 0), 0u)
      << second.body;
  EXPECT_EQ(second.body.find(text::kContextError), std::string::npos) << second.body;
  EXPECT_NE(second.body.find("fixture page A"), std::string::npos) << second.body;

  std::string third = page();
  EXPECT_EQ(third.find(text::kContextError), std::string::npos) << third;
  EXPECT_EQ(third.find("restarted"), std::string::npos) << third;
  ASSERT_EQ(browsersIn(tmp.path).size(), 1u);
  EXPECT_NE(browsersIn(tmp.path)[0], browsers[0]);

  EXPECT_EQ(proc->stop(), 1);
  EXPECT_TRUE(browsersIn(tmp.path).empty());
  EXPECT_EQ(tmp.leftovers(), "");
}

// Every process running now, as its /proc/<pid>/stat tells it.
struct ProcessStat {
  pid_t pid = 0;
  char state = 0;
  int ppid = 0;
  int pgrp = 0;
};
std::vector<ProcessStat> processes() {
  std::vector<ProcessStat> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close = stat.rfind(')');
    ProcessStat p;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %d %d", &p.state, &p.ppid, &p.pgrp) != 3)
      continue;
    p.pid = static_cast<pid_t>(std::stoi(name));
    all.push_back(p);
  }
  return all;
}

// Processes of the group that `leader` leads (the browser and every helper it started).
std::vector<pid_t> processGroup(pid_t leader) {
  std::vector<pid_t> found;
  for (const ProcessStat& p : processes()) {
    // A zombie has ended; it only waits for its parent.
    if (p.pgrp == leader && p.state != 'Z') found.push_back(p.pid);
  }
  return found;
}

// The browser and every process it started, in its group or not.
std::set<pid_t> browserProcesses(pid_t browser) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const ProcessStat& p : processes()) children[p.ppid].push_back(p.pid);
  std::set<pid_t> found;
  std::vector<pid_t> todo{browser};
  for (pid_t p : processGroup(browser)) todo.push_back(p);
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    if (!found.insert(p).second) continue;
    for (pid_t child : children[p]) todo.push_back(child);
  }
  return found;
}

// The local addresses (as /proc/net/tcp writes them) of the TCP sockets in LISTEN state that any
// of `pids` holds open, one a line. Each process's own network namespace is read.
std::string listeningSockets(const std::set<pid_t>& pids) {
  std::set<std::string> inodes;
  std::set<fs::path> tables;
  for (pid_t pid : pids) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) {
      std::string target = fs::read_symlink(fd.path(), ec).string();
      if (!ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    tables.insert(proc / "net" / "tcp");
    tables.insert(proc / "net" / "tcp6");
  }
  std::set<std::string> found;
  for (const fs::path& table : tables) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      if (state == "0A" && inodes.contains(inode)) found.insert(local);
    }
  }
  std::string text;
  for (const std::string& address : found) text += address + "\n";
  return text;
}

// The browser speaks DevTools on a pipe: none of its processes listens on a TCP port, which a
// page could otherwise load (and through it drive every user's tab).
TEST_F(BrowserE2E, TheBrowserListensOnNoPort) {
  proc = std::make_unique<RvlProcess>(options());
  ASSERT_NE(page().find("fixture page A"), std::string::npos);
  auto browsers = browsersIn(tmp.path);
  ASSERT_EQ(browsers.size(), 1u);
  // The check finds a listening socket where there is one: RVL's own.
  EXPECT_NE(listeningSockets({proc->pid()}), "");
  std::set<pid_t> processes = browserProcesses(browsers[0]);
  EXPECT_GT(processes.size(), 1u) << "the browser's helpers are counted too";
  EXPECT_EQ(listeningSockets(processes), "");
  // And the browser still loads pages.
  std::string again = page();
  EXPECT_NE(again.find("fixture page A"), std::string::npos) << again;
  EXPECT_EQ(again.find(text::kContextError), std::string::npos) << again;
}

TEST_F(BrowserE2E, BrowserEndsWithAKilledProxy) {
  proc = std::make_unique<RvlProcess>(options());
  ASSERT_EQ(page().find(text::kContextError), std::string::npos);
  auto browsers = browsersIn(tmp.path);
  ASSERT_EQ(browsers.size(), 1u);
  ASSERT_FALSE(processGroup(browsers[0]).empty());

  ::kill(proc->pid(), SIGKILL);
  ASSERT_TRUE(proc->waitExit(10s));
  std::vector<pid_t> left;
  EXPECT_TRUE(rvl::testing::eventually([&] {
    left = processGroup(browsers[0]);
    return left.empty();
  })) << left.size() << " browser processes left";
  for (pid_t p : left) ::kill(p, SIGKILL);
}

// Inside a long temporary folder the browser could not make its socket and died at start; its
// temporary files then go to a short folder of their own, removed with it.
TEST_F(BrowserE2E, ALongTemporaryFolderStillStartsTheBrowser) {
  const fs::path longTmp = tmp.path / std::string(60, 't');
  fs::create_directory(longTmp);
  RvlOptions o = options();
  o.env = {{"TMPDIR", longTmp.string()}};
  proc = std::make_unique<RvlProcess>(o);
  std::string body = page();
  EXPECT_NE(body.find("fixture page A"), std::string::npos) << body;
  EXPECT_EQ(body.find(text::kContextError), std::string::npos) << body;
  const std::string shortTmp = "rvl-profile-" + std::to_string(proc->pid()) + "-";
  EXPECT_EQ(proc->stop(), 1);
  EXPECT_TRUE(fs::is_empty(longTmp));
  for (const auto& e : fs::directory_iterator("/tmp"))
    EXPECT_FALSE(e.path().filename().string().starts_with(shortTmp)) << e.path();
}

TEST_F(BrowserE2E, MissingBrowserIsReportedOnEveryRequest) {
  proc = std::make_unique<RvlProcess>(options({"-b", "/nonexistent"}));
  for (int i = 0; i < 2; ++i) {
    std::string body = page();
    EXPECT_EQ(body.rfind(std::string(text::kBrowserDidNotStart) + "<BR>\n", 0), 0u) << body;
    EXPECT_EQ(body.find(text::kCreatedNewContext), std::string::npos);
  }
  EXPECT_EQ(proc->stop(), 1);
}

}  // namespace
}  // namespace rvl::e2e
