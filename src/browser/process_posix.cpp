// The browser as a POSIX child process. It runs in a process group of its own so that stopping it
// also ends its renderer and helper processes. It speaks the DevTools protocol on two pipes
// placed on its descriptors 3 and 4, so it listens on no port that a page (or anyone on the
// machine) could reach. Its output is drained for as long as it runs, so a chatty browser never
// blocks on a full pipe, and its last lines are kept: they say why a browser died at start. It
// is killed when the program dies, however it dies: the kernel's parent-death signal does that,
// and since that signal follows the thread that forked (not the process), every browser is forked
// on one thread that lives as long as the program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <thread>

#include <fmt/format.h>

#include "browser/process.h"

extern char** environ;

namespace rvl::browser {
namespace {

namespace fs = std::filesystem;

// The lines of output kept for a report, and the longest part of a line kept.
constexpr std::size_t kLinesKept = 3;
constexpr std::size_t kLongestLine = 1000;
// How often an ending browser is checked for having ended: short, since a start that failed waits
// on it to say why.
constexpr std::chrono::milliseconds kReapPoll{10};
// How often the reader of the browser's output looks whether it is to quit, when the output is
// silent (a helper outside the group may hold it open after the browser is gone).
constexpr std::chrono::milliseconds kOutputQuitCheck{100};

void removeDir(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  // A helper process that was still writing when it died can leave a late file behind.
  if (ec || fs::exists(dir, ec)) fs::remove_all(dir, ec);
}

// How a child ended, from its wait status: "exit status 1", "killed by signal 6 (Aborted)".
std::string describeEnd(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {} ({})", WTERMSIG(status), ::strsignal(WTERMSIG(status)));
  return "ended";
}

void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
}

class PosixBrowser final : public BrowserProcess {
 public:
  // `tmpDir`: the browser's temporary folder when it is not inside the profile, else empty.
  PosixBrowser(pid_t pid, int outFd, DevtoolsPipe pipe, std::string profileDir, std::string tmpDir)
      : pid_(pid), outFd_(outFd), profileDir_(std::move(profileDir)), tmpDir_(std::move(tmpDir)), pipe_(pipe) {}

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

  DevtoolsPipe takePipe() override {
    std::lock_guard lock(mu_);
    return std::exchange(pipe_, DevtoolsPipe{});
  }

  long pid() const override { return pid_; }

  std::optional<BrowserEnd> ended(std::chrono::milliseconds wait) override {
    const auto until = std::chrono::steady_clock::now() + wait;
    // The output closes as the browser ends (unless a helper still holds it), and its last lines
    // are in by then.
    {
      std::unique_lock lock(mu_);
      outputDone_.wait_until(lock, until, [this] { return outputEnded_; });
    }
    std::string how = reap(until);
    if (how.empty()) return std::nullopt;
    std::lock_guard lock(mu_);
    std::string said;
    for (const std::string& line : lastLines_) said += (said.empty() ? "" : " / ") + line;
    return BrowserEnd{std::move(how), std::move(said)};
  }

  void stop() override {
    if (stopped_.exchange(true)) return;
    {
      std::lock_guard lock(reapMu_);
      // Helpers may outlive a browser that has ended and been reaped; its pid is then no longer
      // ours to signal.
      ::kill(-pid_, SIGKILL);
      if (ended_.empty()) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
    quit_ = true;
    if (drain_.joinable()) drain_.join();
    ::close(outFd_);
    DevtoolsPipe left = takePipe();
    closeAll({left.toBrowser, left.fromBrowser});
    removeDir(profileDir_);
    if (!tmpDir_.empty()) removeDir(tmpDir_);
  }

 private:
  // How the browser ended once it has, polling until `until`; empty while it runs or once
  // stopped.
  std::string reap(std::chrono::steady_clock::time_point until) {
    for (;;) {
      {
        std::lock_guard lock(reapMu_);
        if (stopped_) return {};
        if (!ended_.empty()) return ended_;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) return ended_ = describeEnd(status);
        if (r < 0 && errno != EINTR) return {};
      }
      if (std::chrono::steady_clock::now() >= until) return {};
      std::this_thread::sleep_for(kReapPoll);
    }
  }

  // Reads the browser's output and keeps its last lines; checks now and then whether to quit,
  // because a helper process outside the group could keep the pipe open after the browser is gone.
  void drainOutput() {
    char buf[4096];
    std::string partial;
    while (!quit_) {
      pollfd p{outFd_, POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(kOutputQuitCheck.count()));
      if (n <= 0) continue;
      ssize_t got = ::read(outFd_, buf, sizeof buf);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        break;
      }
      keepLines(partial, std::string_view(buf, static_cast<std::size_t>(got)));
    }
    std::lock_guard lock(mu_);
    if (!partial.empty()) keepLine(std::move(partial));
    outputEnded_ = true;
    outputDone_.notify_all();
  }

  void keepLines(std::string& partial, std::string_view got) {
    for (;;) {
      std::size_t nl = got.find('\n');
      std::string_view piece = got.substr(0, nl);
      partial.append(piece.substr(0, kLongestLine - std::min(partial.size(), kLongestLine)));
      if (nl == std::string_view::npos) return;
      got.remove_prefix(nl + 1);
      if (!partial.empty() && partial.back() == '\r') partial.pop_back();
      if (!partial.empty()) {
        std::lock_guard lock(mu_);
        keepLine(std::move(partial));
      }
      partial.clear();
    }
  }

  // Under mu_.
  void keepLine(std::string line) {
    lastLines_.push_back(std::move(line));
    if (lastLines_.size() > kLinesKept) lastLines_.pop_front();
  }

  const pid_t pid_;
  const int outFd_;
  const std::string profileDir_;
  const std::string tmpDir_;
  std::thread drain_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopped_{false};

  std::mutex mu_;  // guards the fields below
  DevtoolsPipe pipe_;
  std::deque<std::string> lastLines_;
  bool outputEnded_ = false;
  std::condition_variable outputDone_;

  std::mutex reapMu_;  // guards ended_ and the waits for the process
  std::string ended_;  // how it ended, once reaped here
};

void killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The descriptors a child is given: its output, the error pipe that reports a failed exec, and
// the browser's ends of the DevTools pipe.
struct ChildFds {
  int out = -1;
  int err = -1;
  int commands = -1;  // becomes its descriptor 3
  int answers = -1;   // becomes its descriptor 4
};

// Tells the parent through the error pipe why the child cannot run the browser, and ends it.
[[noreturn]] void childFailed(int errFd) {
  int err = errno;
  ssize_t ignored = ::write(errFd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const char* exe, char* const* argv, char* const* envp, ChildFds fds, pid_t parent) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The program may have died before the signal was armed.
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Every descriptor we keep moves above 4 first: any of them may be 3 or 4 now, and placing the
  // DevTools pipe there must not close it. The copies close themselves on exec.
  int err = ::fcntl(fds.err, F_DUPFD_CLOEXEC, 5);
  if (err < 0) childFailed(fds.err);
  int out = ::fcntl(fds.out, F_DUPFD_CLOEXEC, 5);
  int commands = ::fcntl(fds.commands, F_DUPFD_CLOEXEC, 5);
  int answers = ::fcntl(fds.answers, F_DUPFD_CLOEXEC, 5);
  if (out < 0 || commands < 0 || answers < 0) childFailed(err);
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devnull >= 0) ::dup2(devnull, 0);
  if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::dup2(commands, 3) < 0 || ::dup2(answers, 4) < 0) childFailed(err);
  // Nothing else of ours (listening sockets, another browser's pipes) may leak into the browser:
  // only 0 to 4 stay, and the error pipe, which closes itself on exec.
  if (err > 5) ::close_range(5, static_cast<unsigned>(err) - 1, 0);
  ::close_range(static_cast<unsigned>(err) + 1, ~0U, 0);
  ::execve(exe, argv, envp);
  childFailed(err);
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

// A browser process that has just been started.
struct Spawned {
  pid_t pid = -1;
  int outFd = -1;  // its standard output and error
  DevtoolsPipe pipe;
};

// Forks and runs `exe` with `args`, its temporary folder `tmpDir` (empty: the one it inherits).
// Nothing is left behind on failure; `exe` may be a name on the search path.
Result<Spawned> spawnBrowser(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& tmpDir) {
  // Resolved here rather than in the child, where only async-signal-safe calls are allowed.
  std::string path = exe.find('/') == std::string::npos ? lookPath(exe) : exe;
  if (path.empty()) return fail(fmt::format("exec: \"{}\": executable file not found in $PATH", exe));
  // [0] is the read end. Every end is closed on exec: the child places its own before it.
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int commandPipe[2] = {-1, -1};
  int answerPipe[2] = {-1, -1};
  auto closePipes = [&] {
    closeAll({outPipe[0], outPipe[1], errPipe[0], errPipe[1], commandPipe[0], commandPipe[1], answerPipe[0],
              answerPipe[1]});
  };
  for (int* p : {outPipe, errPipe, commandPipe, answerPipe}) {
    if (::pipe2(p, O_CLOEXEC) != 0) {
      int err = errno;
      closePipes();
      return fail(fmt::format("cannot start browser: {}", std::strerror(err)));
    }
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
    closePipes();
    return errorOf(forker);
  }
  pid_t pid = -1;
  int forkErr = 0;
  const pid_t parent = ::getpid();
  const ChildFds childFds{outPipe[1], errPipe[1], commandPipe[0], answerPipe[1]};
  (*forker)->run([&] {
    pid = ::fork();
    if (pid == 0) execChild(path.c_str(), argv.data(), envp.data(), childFds, parent);
    forkErr = errno;
  });
  closeAll({outPipe[1], errPipe[1], commandPipe[0], answerPipe[1]});
  const Spawned spawned{pid, outPipe[0], DevtoolsPipe{commandPipe[1], answerPipe[0]}};
  auto closeOurs = [&] { closeAll({spawned.outFd, spawned.pipe.toBrowser, spawned.pipe.fromBrowser}); };
  if (pid < 0) {
    closeOurs();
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
    closeOurs();
    return fail(fmt::format("exec: \"{}\": {}", exe, std::strerror(execErr)));
  }
  return spawned;
}

}  // namespace

Result<std::unique_ptr<BrowserProcess>> startBrowser(const std::string& exe,
                                                     const std::vector<std::string>& args,
                                                     const std::string& profileDir) {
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
  auto browser = std::make_unique<PosixBrowser>(spawned->pid, spawned->outFd, spawned->pipe, profileDir,
                                                separateTmp ? *tmpDir : std::string());
  RVL_TRY_STATUS(browser->startDraining());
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
