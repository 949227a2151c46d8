// The browser as a POSIX child process. It runs in a process group of its own so that stopping it
// also ends its renderer and helper processes; its output is read until the DevTools address
// appears and then drained, so a chatty browser never blocks on a full pipe. It is killed when the
// program dies, however it dies: the kernel's parent-death signal does that, and since that signal
// follows the thread that forked (not the process), every browser is forked on one thread that
// lives as long as the program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "browser/process.h"

extern char** environ;

namespace rvl::browser {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAnnounce = "DevTools listening on ";

void removeDir(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  // A helper process that was still writing when it died can leave a late file behind.
  if (ec || fs::exists(dir, ec)) fs::remove_all(dir, ec);
}

class PosixBrowser final : public BrowserProcess {
 public:
  // `tmpDir`: the browser's temporary folder when it is not inside the profile, else empty.
  PosixBrowser(pid_t pid, int outFd, std::string url, std::string profileDir, std::string tmpDir)
      : pid_(pid), outFd_(outFd), url_(std::move(url)), profileDir_(std::move(profileDir)),
        tmpDir_(std::move(tmpDir)) {}

  // Starts the thread that drains the output; the browser is stopped when that fails.
  Status startDraining() {
    try {
      drain_ = std::thread([this] { drainOutput(); });
    } catch (const std::system_error& e) {
      stop();
      return fail(fmt::format("cannot start browser: {}", e.what()));
    }
    return {};
  }
  ~PosixBrowser() override { stop(); }

  const std::string& devtoolsUrl() const override { return url_; }
  long pid() const override { return pid_; }

  void stop() override {
    if (stopped_.exchange(true)) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    quit_ = true;
    if (drain_.joinable()) drain_.join();
    ::close(outFd_);
    removeDir(profileDir_);
    if (!tmpDir_.empty()) removeDir(tmpDir_);
  }

 private:
  // Reads and drops the browser's output; checks now and then whether to quit, because a helper
  // process outside the group could keep the pipe open after the browser is gone.
  void drainOutput() {
    char buf[4096];
    while (!quit_) {
      pollfd p{outFd_, POLLIN, 0};
      int n = ::poll(&p, 1, 100);
      if (n <= 0) continue;
      ssize_t got = ::read(outFd_, buf, sizeof buf);
      if (got == 0) return;
      if (got < 0 && errno != EINTR && errno != EAGAIN) return;
    }
  }

  pid_t pid_;
  int outFd_;
  std::string url_;
  std::string profileDir_;
  std::string tmpDir_;
  std::thread drain_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopped_{false};
};

void killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const char* exe, char* const* argv, char* const* envp, int outFd, int errFd,
                            pid_t parent) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program may have died before the signal was armed.
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int devnull = ::open("/dev/null", O_RDONLY);
  if (devnull >= 0) ::dup2(devnull, 0);
  ::dup2(outFd, 1);
  ::dup2(outFd, 2);
  // Nothing of ours (listening sockets, the DevTools socket of another browser) may leak into
  // the browser; only the error pipe stays, and it closes itself on exec.
  if (errFd > 3) ::close_range(3, static_cast<unsigned>(errFd) - 1, 0);
  ::close_range(static_cast<unsigned>(errFd) + 1, ~0U, 0);
  ::execve(exe, argv, envp);
  int err = errno;
  ssize_t ignored = ::write(errFd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// The thread that forks every browser. It is never stopped: it must outlive every browser.
class ForkThread {
 public:
  // The one fork thread, started on first use; fails when no thread can be created.
  static Result<ForkThread*> get() {
    static std::mutex mu;
    static ForkThread* instance = nullptr;  // left running at exit on purpose
    std::lock_guard lock(mu);
    if (instance) return instance;
    auto created = std::make_unique<ForkThread>();
    try {
      std::thread(&ForkThread::serve, created.get()).detach();
    } catch (const std::system_error& e) {
      return fail(fmt::format("cannot start browser: {}", e.what()));
    }
    instance = created.release();
    return instance;
  }

  // Runs `job` on the fork thread and waits for it to have run.
  void run(const std::function<void()>& job) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return job_ == nullptr; });
    job_ = &job;
    cv_.notify_all();
    cv_.wait(lock, [this, &job] { return job_ != &job; });
  }

 private:
  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return job_ != nullptr; });
      (*job_)();
      job_ = nullptr;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;
};

}  // namespace

Result<std::string> makeProfileDir() {
  std::string templ = profileDirPrefix() + "XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    return fail(fmt::format("cannot create browser profile directory: {}", std::strerror(errno)));
  }
  return templ;
}

namespace {

// The browser makes a Unix socket a folder below its temporary folder (about 46 bytes more), and
// a socket's path holds at most 107 bytes: with a longer temporary folder it dies at start.
constexpr std::size_t kMostBrowserTmpLength = 107 - 46;

// The browser's own temporary files (its singleton socket folder and the like) go inside the
// profile, so that they are removed with it even though the browser is killed (should that
// folder not be made, the browser keeps the temporary folder it inherits: empty is returned). When
// that path is too long, they go to a short folder of their own in /tmp, named like a profile so
// that the clean-up of stale profiles there finds it; `separate` is then set.
Result<std::string> browserTmpDir(const std::string& profileDir, bool& separate) {
  std::string inside = profileDir + "/tmp";
  separate = inside.size() > kMostBrowserTmpLength;
  if (!separate) {
    std::error_code ec;
    fs::create_directory(inside, ec);
    return ec ? std::string() : inside;
  }
  std::string templ = "/tmp/rvl-profile-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    return fail(fmt::format("the temporary folder {} is too long for the browser, and /tmp cannot be used: {}",
                            fs::path(profileDir).parent_path().string(), std::strerror(errno)));
  }
  return templ;
}

// A browser process that has been started and has not announced itself yet.
struct Spawned {
  pid_t pid = -1;
  int outFd = -1;  // its standard output and error
};

// Forks and runs `exe` with `args`, its temporary folder `tmpDir` (empty: the one it inherits).
// Nothing is left behind on failure; `exe` may be a name on the search path.
Result<Spawned> spawnBrowser(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& tmpDir) {
  // Resolved here rather than in the child, where only async-signal-safe calls are allowed.
  std::string path = exe.find('/') == std::string::npos ? lookPath(exe) : exe;
  if (path.empty()) return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", exe));
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return fail(fmt::format("cannot start browser: {}", std::strerror(errno)));
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return fail(fmt::format("cannot start browser: {}", std::strerror(errno)));
  }

  std::vector<std::string> argStore;
  argStore.push_back(exe);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    if (tmpDir.empty() || !std::string_view(*e).starts_with("TMPDIR=")) envStore.emplace_back(*e);
  }
  if (!tmpDir.empty()) envStore.push_back("TMPDIR=" + tmpDir);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto forker = ForkThread::get();
  if (!forker) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    return errorOf(forker);
  }
  pid_t pid = -1;
  int forkErr = 0;
  const pid_t parent = ::getpid();
  (*forker)->run([&] {
    pid = ::fork();
    if (pid == 0) execChild(path.c_str(), argv.data(), envp.data(), outPipe[1], errPipe[1], parent);
    forkErr = errno;
  });
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return fail(fmt::format("cannot start browser: {}", std::strerror(forkErr)));
  }
  // Also set from here, so that a kill of the group cannot race the child's own setpgid.
  ::setpgid(pid, pid);

  int execErr = 0;
  ssize_t got;
  do {
    got = ::read(errPipe[0], &execErr, sizeof execErr);
  } while (got < 0 && errno == EINTR);
  ::close(errPipe[0]);
  if (got == sizeof execErr) {
    killAndReap(pid);
    ::close(outPipe[0]);
    return fail(fmt::format("exec: \"{}\": {}", exe, std::strerror(execErr)));
  }
  return Spawned{pid, outPipe[0]};
}

// How a child that has ended ended, once it has (waiting for it up to `limit`): "exit status 1",
// "killed by signal 6 (Aborted)"; empty while it still runs.
std::string endedAs(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return fmt::format("killed by signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
      return "ended";
    }
    if (r < 0 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() >= until) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Reads the browser's output line by line until it announces its DevTools address, its output
// ends, or `timeout` passes. A browser that ends first is reported with how it ended and its last
// lines of output, which say why.
Result<std::string> awaitAnnouncement(const Spawned& browser, std::chrono::milliseconds timeout,
                                      bool& reaped) {
  constexpr std::size_t kLinesKept = 3;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string pending;
  std::deque<std::string> lastLines;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return fail(fmt::format("browser did not announce its DevTools address within {} seconds", timeout.count() / 1000),
                  ErrorKind::TimedOut);
    }
    pollfd p{browser.outFd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(browser.outFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!pending.empty()) lastLines.push_back(pending);
      if (lastLines.size() > kLinesKept) lastLines.pop_front();
      std::string how = endedAs(browser.pid, std::chrono::seconds(2));
      reaped = !how.empty();
      std::string said;
      for (const std::string& line : lastLines) said += (said.empty() ? "" : " / ") + line;
      std::string text = "browser exited before announcing its DevTools address";
      if (!how.empty()) text += " (" + how + ")";
      if (!said.empty()) text += ": " + said;
      return fail(std::move(text));
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with(kAnnounce)) return line.substr(kAnnounce.size());
      if (line.empty()) continue;
      lastLines.push_back(std::move(line));
      if (lastLines.size() > kLinesKept) lastLines.pop_front();
    }
  }
}

}  // namespace

Result<std::unique_ptr<BrowserProcess>> startBrowser(const std::string& exe,
                                                     const std::vector<std::string>& args,
                                                     const std::string& profileDir,
                                                     std::chrono::milliseconds timeout) {
  bool separateTmp = false;
  auto tmpDir = browserTmpDir(profileDir, separateTmp);
  auto removeDirs = [&] {
    if (tmpDir && separateTmp) removeDir(*tmpDir);
    removeDir(profileDir);
  };
  if (!tmpDir) {
    removeDirs();
    return errorOf(tmpDir);
  }
  auto spawned = spawnBrowser(exe, args, *tmpDir);
  if (!spawned) {
    removeDirs();
    return errorOf(spawned);
  }
  bool reaped = false;
  auto url = awaitAnnouncement(*spawned, timeout, reaped);
  if (!url) {
    // A browser that ended may have left helpers in its group.
    if (reaped) ::kill(-spawned->pid, SIGKILL);
    else killAndReap(spawned->pid);
    ::close(spawned->outFd);
    removeDirs();
    return errorOf(url);
  }
  auto browser = std::make_unique<PosixBrowser>(spawned->pid, spawned->outFd, std::move(*url), profileDir,
                                                separateTmp ? *tmpDir : std::string());
  if (auto st = browser->startDraining(); !st) return errorOf(st);
  return std::unique_ptr<BrowserProcess>(std::move(browser));
}

std::string lookPath(std::string_view name) {
  auto executable = [](const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    return executable(fs::path(name)) ? std::string(name) : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / std::string(name);
    if (executable(candidate)) return candidate.string();
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

bool runningAsRoot() { return ::geteuid() == 0; }

}  // namespace rvl::browser
