#pragma once
// The process-wide logger: every line goes to standard error as
// "YYYY/MM/DD HH:MM:SS file.cpp:LINE: message", local time; a message that already ends in a
// newline gets no second one. RVL_FATAL logs its line and ends the process with exit status 1.
//
// Messages use fmt syntax: RVL_LOG("{} Page Request for {}", peer, path).

#include <fmt/format.h>

#include <string_view>

namespace rvl::log {

// Writes one finished line; `file` is reduced to its short name. Safe from any thread.
void write(std::string_view file, int line, std::string_view message);
[[noreturn]] void fatal(std::string_view file, int line, std::string_view message);

}  // namespace rvl::log

#define RVL_LOG(...) ::rvl::log::write(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define RVL_FATAL(...) ::rvl::log::fatal(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
