#include "util/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "util/quote.h"

namespace rvl::log {
namespace {

std::mutex writeMutex;  // keeps concurrent lines whole

std::string prefix(std::string_view file, int line) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  auto slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return fmt::format("{} {}:{}: ", stamp, file, line);
}

}  // namespace

void write(std::string_view file, int line, std::string_view message) {
  std::string out = prefix(file, line);
  if (message.ends_with('\n')) message.remove_suffix(1);
  // Messages carry what clients send (paths, queries, form values): escaped, a line break or a
  // control byte in them cannot start a forged line or reach the terminal raw.
  bool plain = std::ranges::all_of(message, [](char c) { return c >= ' ' && c < 0x7f; });
  out.append(plain ? std::string(message) : escapeControls(message));
  out.push_back('\n');
  std::lock_guard lock(writeMutex);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view file, int line, std::string_view message) {
  write(file, line, message);
  // Other threads may be running; static destructors under their feet could abort the process.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace rvl::log
