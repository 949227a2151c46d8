/*
 * Makes folders with mode 0700 and writes files with mode 0600. A write fills a fresh temporary
 * file next to the target, syncs and closes it, then renames it over the target, so a reader
 * opening that name finds the old content or the complete new one.
 */
#include "util/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "util/scope_exit.h"
#include "util/short_id.h"

namespace rvl {
namespace {

// Reads errno, so it must be called straight after the call that failed.
Error systemError(std::string_view what, const std::filesystem::path& path) {
  return Error{fmt::format("{} {}: {}", what, path.string(), std::strerror(errno))};
}

}  // namespace

Status makePrivateFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (!dir.parent_path().empty() && dir.parent_path() != dir) {
    std::filesystem::create_directories(dir.parent_path(), ec);
  }
  // EEXIST passes because another process may have made the folder since the check above; the next
  // check refuses a plain file of that name.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(systemError("cannot make", dir));
  if (!std::filesystem::is_directory(dir, ec)) return fail(fmt::format("{} is not a folder", dir.string()));
  return {};
}

Status writePrivateFile(const std::filesystem::path& file, std::string_view bytes) {
  // A name of its own per write: two writers of one file never share a temporary file.
  std::filesystem::path temp = file;
  temp += ".tmp-" + newShortId();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(systemError("cannot create", temp));
  bool renamed = false;
  // Runs after the returned error is built, so its own calls cannot spoil the errno text.
  ScopeExit cleanUp([&] {
    if (fd >= 0) ::close(fd);
    if (!renamed) ::unlink(temp.c_str());
  });
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(systemError("cannot write", temp));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return std::unexpected(systemError("cannot sync", temp));
  int closed = ::close(fd);
  // Keeps cleanUp from closing a number that another thread may have been given since.
  fd = -1;
  if (closed != 0) return std::unexpected(systemError("cannot close", temp));
  if (::rename(temp.c_str(), file.c_str()) != 0) return std::unexpected(systemError("cannot rename to", file));
  renamed = true;
  return {};
}

}  // namespace rvl
