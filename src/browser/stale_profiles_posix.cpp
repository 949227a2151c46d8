// Profile folders left behind by an RVL that could not clean up (killed with -9, a power cut).
// Each folder carries the process id of the RVL that made it; a folder of this user whose process
// no longer runs is garbage. A process id in use again by another program only keeps its folder
// until a later start, which errs on the side of keeping.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>

#include "browser/process.h"

namespace rvl::browser {
namespace {

namespace fs = std::filesystem;

// The process id in "rvl-profile-<pid>-XXXXXX"; 0 for any other name.
pid_t ownerOf(const std::string& name) {
  constexpr std::string_view kPrefix = "rvl-profile-";
  if (!name.starts_with(kPrefix)) return 0;
  std::string_view rest = std::string_view(name).substr(kPrefix.size());
  long pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string profileDirPrefix() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  return (base / ("rvl-profile-" + std::to_string(::getpid()) + "-")).string();
}

int removeStaleProfiles() {
  std::error_code ec;
  fs::path base = fs::path(profileDirPrefix()).parent_path();
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(base, ec)) {
    pid_t owner = ownerOf(entry.path().filename().string());
    if (owner == 0 || owner == ::getpid()) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    std::error_code removeError;
    fs::remove_all(entry.path(), removeError);
    if (!removeError) ++removed;
  }
  return removed;
}

}  // namespace rvl::browser
