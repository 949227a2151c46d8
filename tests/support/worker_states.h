#pragma once
// The image workers among a process's children, as the kernel lists them.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rvl::testing {

// The state letters of `parent`'s rvl-worker children ("S": waiting for a file, "R": drawing).
inline std::vector<char> workerStates(pid_t parent) {
  std::vector<char> states;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (line.find("(rvl-worker)") != std::string::npos && close + 2 < line.size()) states.push_back(line[close + 2]);
    }
  }
  return states;
}

}  // namespace rvl::testing
