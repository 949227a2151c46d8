#pragma once
// The command line. Each flag is written with one dash; a value follows as the next argument
// (-l :9000) or joined with '=' (-l=:9000); a boolean flag alone means true and takes a value
// only joined (-h=false). Parsing stops at the first argument that is not a flag (or after
// "--"); the rest is ignored. Durations read like 2s, 500ms or 1m30s.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "util/error.h"

namespace rvl {

// Why parsing ended the program: what to print on standard error, and the exit status (0 after
// -help, 2 for a rejected command line).
struct FlagExit {
  int status;
  std::string text;
};

// Parses `args` (the program name first) into `out`. Flags not on the command line keep the
// values `out` already holds.
std::expected<void, FlagExit> parseFlags(const std::vector<std::string>& args, Config& out);

// The flag list with help texts and defaults, as -help prints it.
std::string flagUsage(std::string_view program);

// Every flag's name (without the dash) and its value in `config`, in the order of the usage list.
std::vector<std::pair<std::string, std::string>> flagValues(const Config& config);

}  // namespace rvl
