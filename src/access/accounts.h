#pragma once
// The accounts of -accounts: a file in the format of htpasswd, one "name:hash" a line, whose hashes
// are bcrypt ($2y$, $2b$, $2a$) or SHA-512-crypt ($6$), checked with the system's crypt library.
// Blank lines and lines starting with '#' are skipped; a line with another kind of hash (or none)
// is skipped with a log line, since RVL cannot check it. The names are case-sensitive.
//
//   auto accounts = Accounts::load("/etc/rvl/accounts");   // fails when the file cannot be read
//   if (accounts->check("ann", "secret")) ...
//
// check() takes as long for an unknown name as for a known one, and compares hashes in constant
// time, so that neither tells an outsider which names exist. Safe from several threads.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace rvl {

class Accounts {
 public:
  // Reads the file; fails when it cannot be read or holds no account that can be checked.
  static Result<Accounts> load(const std::filesystem::path& file);
  // The same from the file's text; `source` names it in the log lines of skipped lines.
  static Result<Accounts> parse(std::string_view text, std::string_view source = "accounts");

  // Whether `name` is an account and `password` its password.
  bool check(std::string_view name, std::string_view password) const;

  std::size_t size() const { return hashes_.size(); }

 private:
  std::map<std::string, std::string, std::less<>> hashes_;
};

// Whether `hash` is of a kind check() reads: bcrypt or SHA-512-crypt.
bool checkableHash(std::string_view hash);

// A SHA-512-crypt hash of `password` with a fresh random salt, for a new line of the accounts
// file (rvl -passwd).
Result<std::string> hashPassword(std::string_view password);

}  // namespace rvl
