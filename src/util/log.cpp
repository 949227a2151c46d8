#include "util/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "util/quote.h"

namespace rvl::log {
namespace {

std::mutex writeMutex;  // keeps concurrent lines whole
thread_local std::vector<std::string>* captured = nullptr;  // this thread's Capture, if any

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

std::string formatLine(std::string_view file, int line, std::string_view message) {
  std::string out = prefix(file, line);
  if (message.ends_with('\n')) message.remove_suffix(1);
  // Messages carry what clients send (paths, queries, form values): escaped, a line break or a
  // control byte in them cannot start a forged line or reach the terminal raw.
  bool plain = std::ranges::all_of(message, [](char c) { return c >= ' ' && c < 0x7f; });
  out.append(plain ? std::string(message) : escapeControls(message));
  out.push_back('\n');
  return out;
}

void emit(const std::string& out) {
  std::lock_guard lock(writeMutex);
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void write(std::string_view file, int line, std::string_view message) {
  std::string out = formatLine(file, line, message);
  if (captured) {
    captured->push_back(std::move(out));
    return;
  }
  emit(out);
}

Capture::Capture(std::vector<std::string>& lines) : previous_(captured) { captured = &lines; }

Capture::~Capture() { captured = previous_; }

void replay(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string block;
  for (const auto& line : lines) block += line;
  emit(block);
}

void fatal(std::string_view file, int line, std::string_view message) {
  emit(formatLine(file, line, message));
  // Other threads may be running; static destructors under their feet could abort the process.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace rvl::log
