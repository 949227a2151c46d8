#include "app/passwd_command.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include <fmt/format.h>

#include "access/accounts.h"
#include "util/scope_exit.h"

namespace rvl {
namespace {

// One line of standard input, without its line end; on a terminal it is not echoed.
std::string readPassword() {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    fmt::print(stderr, "Password: ");
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ScopeExit restore([&] {
    if (!terminal) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    fmt::print(stderr, "\n");
  });
  std::string line;
  std::getline(std::cin, line);
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

}  // namespace

bool asksForPasswd(const std::vector<std::string>& args) {
  return args.size() >= 2 && (args[1] == "-passwd" || args[1] == "--passwd");
}

int passwdCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    fmt::print(stderr, "usage: {} -passwd NAME (the password is read from standard input)\n", args[0]);
    return 2;
  }
  const std::string& name = args[2];
  // The name is the line's first field: it ends at a colon, and a line end would start another.
  if (name.empty() || name.find_first_of(":\r\n") != std::string::npos) {
    fmt::print(stderr, "The name must not be empty nor hold a colon or a line break\n");
    return 2;
  }
  std::string password = readPassword();
  if (password.empty()) {
    fmt::print(stderr, "No password was given\n");
    return 2;
  }
  auto hash = hashPassword(password);
  if (!hash) {
    fmt::print(stderr, "{}\n", hash.error().message);
    return 1;
  }
  fmt::print("{}:{}\n", name, *hash);
  return 0;
}

}  // namespace rvl
