#pragma once
// `rvl -passwd NAME`: reads a password from standard input (one line; not echoed on a terminal)
// and prints the line of the accounts file for NAME, with a SHA-512-crypt hash from a random salt:
//
//   rvl -passwd ann >> /etc/rvl/accounts

#include <string>
#include <vector>

namespace rvl {

// Whether `args` ask for it (the first argument is -passwd or --passwd).
bool asksForPasswd(const std::vector<std::string>& args);

// Runs it; returns the exit status: 0, or 2 for a bad name or no password.
int passwdCommand(const std::vector<std::string>& args);

}  // namespace rvl
