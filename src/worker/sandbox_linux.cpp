// The worker's confinement on Linux: resource limits, Landlock where the kernel has it (files
// read only where fonts and libraries live), and a seccomp filter written out by hand (a short
// list of refused calls; everything else a decoder needs stays allowed).
#include "worker/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace rvl::worker {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the worker's filter knows x86-64 and 64-bit ARM only"
#endif

std::unexpected<Error> systemError(const char* what) {
  return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

Status setLimit(int resource, rlim_t value, const char* what) {
  rlimit limit{value, value};
  if (::setrlimit(resource, &limit) != 0) return systemError(what);
  return {};
}

constexpr std::uint32_t errnoAction(int err) { return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(err) & SECCOMP_RET_DATA); }
constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kRefuse = errnoAction(EPERM);
// Calls newer than the C library's fallbacks: "not implemented" makes it use the older ones,
// which the filter can look into.
constexpr std::uint32_t kMissing = errnoAction(ENOSYS);

// The lower 32 bits of argument i; both architectures are little-endian.
constexpr std::uint32_t argLow(int i) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i));
}

class Filter {
 public:
  Filter() {
    load(offsetof(seccomp_data, arch));
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    ret(SECCOMP_RET_KILL_PROCESS);
    load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    // The x32 calls are the same calls under other numbers.
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));
    ret(kRefuse);
#endif
  }

  // Call `nr` answers `action`.
  void answer(long nr, std::uint32_t action) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    ret(action);
  }

  // Call `nr` is refused with `err` when argument `arg` has any bit of `mask` set (or, with
  // `refuseWhenSet` false, none of them), else allowed.
  void refuseByBits(long nr, int arg, std::uint32_t mask, int err, bool refuseWhenSet = true) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 4));
    load(argLow(arg));
    const std::uint8_t toRefusal = refuseWhenSet ? 0 : 1;
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, toRefusal, static_cast<std::uint8_t>(1 - toRefusal)));
    ret(errnoAction(err));
    ret(kAllow);
  }

  // Call `nr` is allowed only when argument `arg` is one of `values` (compared in full).
  void allowOnlyFor(long nr, int arg, std::initializer_list<std::uint64_t> values) {
    const auto n = static_cast<std::uint8_t>(values.size());
    // Per value: load the low word, compare, load the high word, compare, allow.
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0,
                             static_cast<std::uint8_t>(5 * n + 2)));
    for (std::uint64_t v : values) {
      load(argLow(arg));
      code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(v), 0, 3));
      load(argLow(arg) + 4);
      code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(v >> 32), 0, 1));
      ret(kAllow);
    }
    ret(kRefuse);
    load(offsetof(seccomp_data, nr));  // the next test reads the call number again
  }

  Status install() {
    ret(kAllow);
    sock_fprog program{static_cast<unsigned short>(code_.size()), code_.data()};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return systemError("seccomp");
    return {};
  }

 private:
  void load(std::uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void ret(std::uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }

  std::vector<sock_filter> code_;
};

// Landlock, where the kernel has it: files may be read only where fonts, their configuration and
// the system's libraries live; nothing may be written, made or removed anywhere. The values are
// the kernel's, written out here since older headers lack the later ones.
namespace landlock {

constexpr std::uint64_t kExecute = 1 << 0, kWriteFile = 1 << 1, kReadFile = 1 << 2, kReadDir = 1 << 3;
constexpr std::uint64_t kFirstVersionRights = (1 << 13) - 1;  // execute .. make symlink
constexpr std::uint64_t kRefer = 1 << 13, kTruncate = 1 << 14, kIoctlDev = 1 << 15;
constexpr std::uint64_t kBindTcp = 1 << 0, kConnectTcp = 1 << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1 << 0, kScopeSignal = 1 << 1;
constexpr int kRulePathBeneath = 1;
constexpr unsigned kCreateRulesetVersion = 1;

struct RulesetAttr {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;  // from version 4
  std::uint64_t scoped;            // from version 6
};

struct [[gnu::packed]] PathBeneathAttr {
  std::uint64_t allowedAccess;
  std::int32_t parentFd;
};

// The folders fontconfig, pango and gdk-pixbuf read from, the user's own among them.
std::vector<std::string> readableFolders() {
  std::vector<std::string> folders{"/usr", "/etc/fonts", "/var/cache/fontconfig"};
  auto add = [&](const char* variable, const char* fallbackBelowHome, const char* below) {
    const char* base = std::getenv(variable);
    if (base && *base == '/') {
      folders.push_back(std::string(base) + below);
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
      folders.push_back(std::string(home) + fallbackBelowHome + below);
    }
  };
  add("XDG_CACHE_HOME", "/.cache", "/fontconfig");
  add("XDG_CONFIG_HOME", "/.config", "/fontconfig");
  add("XDG_DATA_HOME", "/.local/share", "/fonts");
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    folders.push_back(std::string(home) + "/.fonts");
    folders.push_back(std::string(home) + "/.fontconfig");
  }
  return folders;
}

Status restrict() {
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (version < 1) return {};  // a kernel without it: the seccomp filter still refuses writing
  RulesetAttr attr{kFirstVersionRights, 0, 0};
  std::size_t attrSize = offsetof(RulesetAttr, handledAccessNet);
  if (version >= 2) attr.handledAccessFs |= kRefer;
  if (version >= 3) attr.handledAccessFs |= kTruncate;
  if (version >= 5) attr.handledAccessFs |= kIoctlDev;
  if (version >= 4) {
    attr.handledAccessNet = kBindTcp | kConnectTcp;
    attrSize = offsetof(RulesetAttr, scoped);
  }
  if (version >= 6) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    attrSize = sizeof attr;
  }
  const int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attrSize, 0));
  if (ruleset < 0) return systemError("landlock ruleset");
  for (const std::string& folder : readableFolders()) {
    const int fd = ::open(folder.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;  // not on this machine
    PathBeneathAttr rule{kReadFile | kReadDir, fd};
    const long added = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
    ::close(fd);
    if (added != 0) {
      ::close(ruleset);
      return systemError("landlock rule");
    }
  }
  const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
  ::close(ruleset);
  if (restricted != 0) return systemError("landlock");
  return {};
}

}  // namespace landlock

}  // namespace

Status limitResources(std::uint64_t addressSpace) {
  RVL_TRY_STATUS(setLimit(RLIMIT_AS, addressSpace, "address space limit"));
  RVL_TRY_STATUS(setLimit(RLIMIT_CORE, 0, "core file limit"));
  return setLimit(RLIMIT_FSIZE, 0, "file size limit");
}

Status confine() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return systemError("no_new_privs");
  RVL_TRY_STATUS(landlock::restrict());
  Filter filter;
  // No network and no other program.
  for (long nr : {SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept, SYS_accept4,
                  SYS_execve, SYS_execveat, SYS_ptrace, SYS_process_vm_readv, SYS_process_vm_writev,
                  SYS_pidfd_send_signal, SYS_pidfd_getfd, SYS_io_uring_setup, SYS_tkill})
    filter.answer(nr, kRefuse);
  // Nothing on disk changes.
  for (long nr : {SYS_mkdirat, SYS_unlinkat, SYS_renameat, SYS_renameat2, SYS_linkat, SYS_symlinkat, SYS_fchmodat,
                  SYS_fchownat, SYS_fchmod, SYS_fchown, SYS_truncate, SYS_ftruncate, SYS_mknodat, SYS_name_to_handle_at,
                  SYS_open_by_handle_at})
    filter.answer(nr, kRefuse);
#if defined(SYS_open)
  for (long nr : {SYS_mkdir, SYS_rmdir, SYS_unlink, SYS_rename, SYS_link, SYS_symlink, SYS_chmod, SYS_chown,
                  SYS_lchown, SYS_mknod, SYS_creat, SYS_fork, SYS_vfork})
    filter.answer(nr, kRefuse);
#endif
  filter.answer(SYS_clone3, kMissing);
  filter.answer(SYS_openat2, kMissing);
  // Threads yes, processes no.
  filter.refuseByBits(SYS_clone, 0, CLONE_THREAD, EPERM, /*refuseWhenSet=*/false);
  // Files are opened for reading only.
  constexpr std::uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  filter.refuseByBits(SYS_openat, 2, kWriting, EACCES);
#if defined(SYS_open)
  filter.refuseByBits(SYS_open, 1, kWriting, EACCES);
#endif
  // Signals and limits for this process only: the proxy runs as the same user.
  const auto self = static_cast<std::uint64_t>(::getpid());
  filter.allowOnlyFor(SYS_kill, 0, {self});
  filter.allowOnlyFor(SYS_tgkill, 0, {self});
  filter.allowOnlyFor(SYS_prlimit64, 0, {0, self});
  return filter.install();
}

Status allowCpuSeconds(std::uint64_t seconds) {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return systemError("cpu time");
  const auto used = static_cast<std::uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  rlimit limit{};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return systemError("cpu time limit");
  limit.rlim_cur = used + seconds;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_CPU, &limit) != 0) return systemError("cpu time limit");
  return {};
}

}  // namespace rvl::worker
