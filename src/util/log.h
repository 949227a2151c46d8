#pragma once
// The process-wide logger: every line goes to standard error as
// "YYYY/MM/DD HH:MM:SS file.cpp:LINE: message", local time; a message that already ends in a
// newline gets no second one. RVL_FATAL logs its line and ends the process with exit status 1.
//
// Messages use fmt syntax: RVL_LOG("{} Page Request for {}", peer, path).

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace rvl::log {

// Writes one finished line; `file` is reduced to its short name. Safe from any thread.
void write(std::string_view file, int line, std::string_view message);
[[noreturn]] void fatal(std::string_view file, int line, std::string_view message);

// While alive, diverts the lines this thread writes (prefix and stamp included, as they would have
// appeared) into `lines` instead of standard error, so that work run on a helper thread can have
// its lines written later in the order a caller chooses. Fatal lines are never diverted.
class Capture {
 public:
  explicit Capture(std::vector<std::string>& lines);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  std::vector<std::string>* previous_;
};

// Writes lines kept by a Capture to standard error, as one block.
void replay(const std::vector<std::string>& lines);

}  // namespace rvl::log

#define RVL_LOG(...) ::rvl::log::write(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define RVL_FATAL(...) ::rvl::log::fatal(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
