// Image workers as POSIX child processes, spoken to over three pipes (the request on its standard
// input, the reply on its output, its complaints on its error output, whose last line says why a
// worker died). Every wait on a worker is a poll with a deadline; a worker that misses one is
// killed with SIGKILL and reaped before the call returns, so no worker outlives its file's
// deadline. Workers are not tied to the proxy's life by a signal: an idle one ends when its input
// closes with the proxy, a busy one at its CPU limit at the latest.
#include "imaging/image_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "util/cpu_count.h"
#include "util/quote.h"

extern char** environ;

namespace rvl::imaging {
namespace {

using Millis = std::chrono::milliseconds;

// How long a call waits for a free worker when it has no deadline of its own.
constexpr auto kMostWaitForWorker = std::chrono::minutes(1);
// How much of a worker's error output is kept: enough for its last line.
constexpr std::size_t kKeptErrorBytes = 2048;
// The size asked for the request and reply pipes; the system's default cap is 1 MiB.
constexpr int kPipeBytes = 1 << 20;
// How long a worker whose output ended gets to finish dying before it is killed.
constexpr auto kExitGrace = std::chrono::seconds(1);
// How often a worker given kExitGrace is checked for having ended: it usually has within a few
// of these.
constexpr Millis kReapPoll{2};
// The longest single poll(): a later deadline is waited for in several, and the count of
// milliseconds always fits poll()'s int.
constexpr Millis kLongestPoll{60'000};

std::unexpected<WorkerFailure> failed(std::string message, WorkerFailure::Kind kind = WorkerFailure::Kind::failed) {
  return std::unexpected(WorkerFailure{kind, std::move(message)});
}

int pollTimeout(Clock::time_point until) {
  auto left = std::chrono::ceil<Millis>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, kLongestPoll.count()));
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// write() to a pipe whose reader died raises SIGPIPE, which would end the proxy. The signal is
// blocked on this thread for the call, and one that the call raised is taken back.
ssize_t writeWithoutSignal(int fd, const void* from, std::size_t size) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE);
  ssize_t put = ::write(fd, from, size);
  const int err = errno;
  if (put < 0 && err == EPIPE && !alreadyPending) {
    timespec now{};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return put;
}

std::string describeSignal(int sig) {
  const char* abbrev = ::sigabbrev_np(sig);
  const char* text = ::strsignal(sig);
  return fmt::format("signal SIG{} ({})", abbrev ? abbrev : std::to_string(sig).c_str(), text ? text : "unknown");
}

}  // namespace

struct ImageWorkers::Process {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // our ends: its standard input, output and error output
  std::string errTail;              // the end of what it wrote to its error output
  bool reaped = false;
  int status = 0;

  ~Process() {
    for (int fd : {in, out, err})
      if (fd >= 0) ::close(fd);
    if (!reaped) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Reads what its error output holds now.
  void drainErrors() {
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(err, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      errTail.append(buf, static_cast<std::size_t>(got));
      if (errTail.size() > 2 * kKeptErrorBytes) errTail.erase(0, errTail.size() - kKeptErrorBytes);
    }
  }

  // Kills it (when `kill`) or gives it a moment to end by itself, then reaps it.
  void reap(bool kill) {
    if (reaped) return;
    if (!kill) {
      const auto until = Clock::now() + kExitGrace;
      while (Clock::now() < until) {
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR)) {
          reaped = true;
          break;
        }
        std::this_thread::sleep_for(kReapPoll);
      }
    }
    if (!reaped) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
    }
    drainErrors();
  }

  // Its last words, made safe for a log line: the line of a Rust panic when there is one (the
  // runtime's own last line after it says only that the panic could not unwind), else the last.
  std::string lastErrorLine() const {
    std::string_view s = errTail;
    if (auto panic = s.rfind("panicked at"); panic != std::string_view::npos) {
      s = s.substr(panic);
      s = s.substr(0, s.find('\n'));
    } else {
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
      if (auto nl = s.rfind('\n'); nl != std::string_view::npos) s.remove_prefix(nl + 1);
    }
    return escapeControls(s.substr(0, 300));
  }

  // Why it ended, from its exit status and its last words.
  std::string whyEnded(const WorkerLimits& limits) const {
    std::string why;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
      why = fmt::format("the image worker used up its {} s of CPU time", limits.cpuPerFile.count());
    } else if (WIFSIGNALED(status)) {
      why = "the image worker died of " + describeSignal(WTERMSIG(status));
    } else if (WIFEXITED(status)) {
      why = fmt::format("the image worker exited with status {}", WEXITSTATUS(status));
    } else {
      why = "the image worker ended";
    }
    std::string last = lastErrorLine();
    return last.empty() ? why : why + ": " + last;
  }
};

namespace {

using Process = ImageWorkers::Process;

std::expected<std::unique_ptr<Process>, WorkerFailure> spawnWorker(const std::string& program,
                                                                   const WorkerLimits& limits) {
  auto cannot = [&](int err) {
    return failed(fmt::format("cannot start the image worker {}: {}", quote(program), std::strerror(err)));
  };
  std::array<int, 2> pipes[3];
  int made = 0;
  auto closeAll = [&] {
    for (int i = 0; i < made; ++i)
      for (int fd : pipes[i]) ::close(fd);
  };
  for (; made < 3; ++made) {
    if (::pipe2(pipes[made].data(), O_CLOEXEC) != 0) {
      int err = errno;
      closeAll();
      return cannot(err);
    }
  }
  auto& [inRead, inWrite] = pipes[0];
  auto& [outRead, outWrite] = pipes[1];
  auto& [errRead, errWrite] = pipes[2];

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_adddup2(&actions, inRead, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outWrite, 1);
  ::posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
  // Nothing else of ours (client sockets, the browser's pipes) reaches the worker.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argStore{program, std::to_string(limits.addressSpace),
                                    std::to_string(limits.cpuPerFile.count())};
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // One thread per worker, so that a worker is the one core it was counted as.
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("RAYON_NUM_THREADS=")) envStore.emplace_back(*e);
  envStore.emplace_back("RAYON_NUM_THREADS=1");
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  for (int fd : {inRead, outWrite, errWrite}) ::close(fd);
  if (err != 0) {
    for (int fd : {inWrite, outRead, errRead}) ::close(fd);
    return cannot(err);
  }
  // A pipe holds 64 KB by default: a picture of a few megabytes would cross it in dozens of
  // turns between the two processes, each a wait for the scheduler on a busy machine. A larger
  // pipe (as large as the system lets us make it) takes it in a few.
  for (int fd : {inWrite, outRead}) ::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  auto worker = std::make_unique<Process>();
  worker->pid = pid;
  worker->in = inWrite;
  worker->out = outRead;
  worker->err = errRead;
  for (int fd : {inWrite, outRead, errRead}) setNonBlocking(fd);
  return worker;
}

// One request and its reply, within `until`. On any failure the worker is reaped before return.
class Exchange {
 public:
  explicit Exchange(Process& worker) : w_(worker) {}

  enum class Outcome { done, ended, timedOut, nonsense };

  Outcome run(const WorkerRequest& request, Bytes file, Clock::time_point until) {
    header_ = packRequest(request);
    file_ = file;
    maxPixels_ = request.maxPixels;
    for (;;) {
      if (finished_) return Outcome::done;
      if (nonsense_) return Outcome::nonsense;
      std::array<pollfd, 3> fds{pollfd{w_.out, POLLIN, 0}, pollfd{w_.err, POLLIN, 0},
                                pollfd{sent_ < header_.size() + file_.size() ? w_.in : -1, POLLOUT, 0}};
      int ready = ::poll(fds.data(), fds.size(), pollTimeout(until));
      if (ready <= 0) {
        if (Clock::now() >= until) return Outcome::timedOut;
        continue;
      }
      if (fds[1].revents) w_.drainErrors();
      if (fds[2].revents & (POLLERR | POLLHUP)) return Outcome::ended;
      if ((fds[2].revents & POLLOUT) && !send()) return Outcome::ended;
      if (fds[0].revents && !receive()) return Outcome::ended;
    }
  }

  std::expected<Image, WorkerFailure> result() {
    if (reply_.status == ReplyStatus::refused) return failed(escapeControls(text_), WorkerFailure::Kind::refused);
    return std::move(image_);
  }

 private:
  bool send() {
    while (sent_ < header_.size() + file_.size()) {
      const std::uint8_t* from;
      std::size_t size;
      if (sent_ < header_.size()) {
        from = header_.data() + sent_;
        size = header_.size() - sent_;
      } else {
        from = file_.data() + (sent_ - header_.size());
        size = file_.size() - (sent_ - header_.size());
      }
      ssize_t put = writeWithoutSignal(w_.in, from, size);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) return true;
      if (put <= 0) return false;
      sent_ += static_cast<std::size_t>(put);
    }
    return true;
  }

  // Reads what is there; false when the output ended before the reply did.
  bool receive() {
    for (;;) {
      std::uint8_t* into;
      std::size_t size;
      if (got_ < kReplyHeaderSize) {
        into = replyHeader_.data() + got_;
        size = kReplyHeaderSize - got_;
      } else if (reply_.status == ReplyStatus::pixels) {
        into = image_.pixels.get() + (got_ - kReplyHeaderSize);
        size = image_.byteSize() - (got_ - kReplyHeaderSize);
      } else {
        into = reinterpret_cast<std::uint8_t*>(text_.data()) + (got_ - kReplyHeaderSize);
        size = text_.size() - (got_ - kReplyHeaderSize);
      }
      if (size == 0) {
        finished_ = true;
        return true;
      }
      ssize_t n = ::read(w_.out, into, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) return false;
      got_ += static_cast<std::size_t>(n);
      if (got_ == kReplyHeaderSize && !startBody()) return true;
    }
  }

  // Checks the reply's header and makes room for what follows; false for a reply no worker sends.
  bool startBody() {
    auto reply = unpackReply(replyHeader_);
    if (reply && reply->status == ReplyStatus::refused && reply->a <= kMostErrorBytes) {
      reply_ = *reply;
      text_.resize(reply->a);
      return true;
    }
    if (reply && reply->status == ReplyStatus::pixels) {
      // The size is checked against what was asked for before any memory is taken.
      if (auto image = Image::create(reply->a, reply->b, maxPixels_)) {
        reply_ = *reply;
        image_ = std::move(*image);
        return true;
      }
    }
    nonsense_ = true;
    return false;
  }

  Process& w_;
  std::array<std::uint8_t, kRequestHeaderSize> header_{};
  Bytes file_;
  std::size_t sent_ = 0;
  std::uint64_t maxPixels_ = 0;
  std::array<std::uint8_t, kReplyHeaderSize> replyHeader_{};
  std::size_t got_ = 0;
  WorkerReply reply_;
  Image image_;
  std::string text_;
  bool finished_ = false;
  bool nonsense_ = false;
};

// Beside the program in a build folder; in the helpers' folder once installed (bin/rvl and
// libexec/rvl/rvl-worker).
std::string defaultProgram() {
  namespace fs = std::filesystem;
  if (const char* named = std::getenv("RVL_WORKER"); named && *named) return named;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "rvl-worker";
  const fs::path beside = self.parent_path() / "rvl-worker";
  const fs::path installed = self.parent_path().parent_path() / "libexec" / "rvl" / "rvl-worker";
  return (fs::exists(beside, ec) || !fs::exists(installed, ec) ? beside : installed).string();
}

}  // namespace

ImageWorkers::ImageWorkers(std::string program, std::size_t most, WorkerLimits limits)
    : program_(std::move(program)), most_(std::max<std::size_t>(1, most)), limits_(limits) {}

ImageWorkers::~ImageWorkers() = default;

ImageWorkers& ImageWorkers::shared() {
  // Made once and never destroyed, as threads may use it while the process ends.
  static auto* workers =
      new ImageWorkers(defaultProgram(), static_cast<std::size_t>(usableCpuCount()));
  return *workers;
}

std::expected<std::unique_ptr<ImageWorkers::Process>, WorkerFailure> ImageWorkers::acquire(Clock::time_point until) {
  {
    std::unique_lock lock(mu_);
    if (!freed_.wait_until(lock, until, [this] { return !idle_.empty() || live_ < most_; }))
      return failed("no image worker became free in time", WorkerFailure::Kind::deadline);
    if (!idle_.empty()) {
      auto worker = std::move(idle_.back());
      idle_.pop_back();
      return worker;
    }
    ++live_;
  }
  auto worker = spawnWorker(program_, limits_);
  if (!worker) {
    std::lock_guard lock(mu_);
    --live_;
    freed_.notify_one();
  }
  return worker;
}

void ImageWorkers::release(std::unique_ptr<Process> worker, bool reusable) {
  {
    std::lock_guard lock(mu_);
    if (reusable) {
      idle_.push_back(std::move(worker));
    } else {
      --live_;
    }
    freed_.notify_one();
  }
  // A worker that is not kept is closed and reaped here, outside the lock.
}

std::expected<Image, WorkerFailure> ImageWorkers::decode(WorkerFormat format, Bytes file, std::int64_t maxSize,
                                                         std::uint64_t maxPixels,
                                                         std::optional<Clock::time_point> deadline) {
  if (file.size() > kMostRequestBytes) return failed("the file is too large for the image worker");
  auto worker = acquire(deadline.value_or(Clock::now() + kMostWaitForWorker));
  if (!worker) {
    WorkerFailure failure = worker.error();
    if (!deadline && failure.kind == WorkerFailure::Kind::deadline) failure.kind = WorkerFailure::Kind::failed;
    return std::unexpected(std::move(failure));
  }
  Process& w = **worker;
  // What an idle worker wrote since its last file is not about this one.
  w.drainErrors();
  w.errTail.clear();

  const auto ownLimit = Clock::now() + limits_.wallPerFile;
  const bool pageFirst = deadline && *deadline < ownLimit;
  const WorkerRequest request{format, maxSize, maxPixels, file.size()};
  Exchange exchange(w);
  switch (exchange.run(request, file, pageFirst ? *deadline : ownLimit)) {
    case Exchange::Outcome::done: {
      auto result = exchange.result();
      release(std::move(*worker), true);
      return result;
    }
    case Exchange::Outcome::timedOut: {
      w.reap(/*kill=*/true);
      release(std::move(*worker), false);
      if (pageFirst) return failed("the image worker was stopped at the page's deadline", WorkerFailure::Kind::deadline);
      return failed(fmt::format("the image worker took longer than {} s and was stopped",
                                std::chrono::duration_cast<std::chrono::seconds>(limits_.wallPerFile).count()));
    }
    case Exchange::Outcome::nonsense: {
      w.reap(/*kill=*/true);
      std::string why = "the image worker answered something that is not a reply";
      release(std::move(*worker), false);
      return failed(std::move(why));
    }
    case Exchange::Outcome::ended: break;
  }
  w.reap(/*kill=*/false);
  std::string why = w.whyEnded(limits_);
  release(std::move(*worker), false);
  return failed(std::move(why));
}

}  // namespace rvl::imaging
