#include "access/accounts.h"

#include <crypt.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "util/log.h"

namespace rvl {
namespace {

// crypt_r of `password` with `setting` (a whole stored hash); empty when crypt refuses it. The data
// crypt_r works in is large (tens of KiB), hence on the heap.
std::string cryptOf(std::string_view password, const char* setting) {
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* out = crypt_r(pw.c_str(), setting, data.get());
  // A failed crypt_r returns null or a string starting with '*'.
  if (out == nullptr || *out == '*') return {};
  return out;
}

bool equalInConstantTime(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  std::string_view longer = a.size() >= b.size() ? a : b;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

}  // namespace

bool checkableHash(std::string_view hash) {
  return hash.starts_with("$2y$") || hash.starts_with("$2b$") || hash.starts_with("$2a$") || hash.starts_with("$6$");
}

Result<Accounts> Accounts::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(fmt::format("cannot read the accounts file {}", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(fmt::format("cannot read the accounts file {}", file.string()));
  return parse(text.str(), file.string());
}

Result<Accounts> Accounts::parse(std::string_view text, std::string_view source) {
  Accounts accounts;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view hash = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // htpasswd files of some tools carry further fields after the hash.
    hash = hash.substr(0, hash.find(':'));
    if (name.empty() || !checkableHash(hash)) {
      RVL_LOG("{} line {}: skipped, not a name with a bcrypt or SHA-512-crypt hash", source, lineNo);
      continue;
    }
    accounts.hashes_[std::string(name)] = std::string(hash);
  }
  if (accounts.hashes_.empty()) return fail(fmt::format("{} holds no account with a bcrypt or SHA-512-crypt hash", source));
  return accounts;
}

bool Accounts::check(std::string_view name, std::string_view password) const {
  auto it = hashes_.find(name);
  const bool known = it != hashes_.end();
  // An unknown name is checked against an account's hash all the same (and never passes), so that
  // the answer takes as long as for a known one.
  const std::string& stored = known ? it->second : hashes_.begin()->second;
  std::string computed = cryptOf(password, stored.c_str());
  return equalInConstantTime(computed, stored) && known && !computed.empty();
}

Result<std::string> hashPassword(std::string_view password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: the library draws them from the system.
  if (crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt) == nullptr) return fail("cannot draw a random salt");
  std::string hash = cryptOf(password, salt);
  if (hash.empty()) return fail("crypt refused the password");
  return hash;
}

}  // namespace rvl
