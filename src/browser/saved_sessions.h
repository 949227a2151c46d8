#pragma once
// What is kept of each user's browsing across RVL's restarts and across the closing of the user's
// context (idle, room): the user's cookies, logins among them, in a folder of RVL's own (-state).
// One file per user, named by a hash of the user's key (an account name or an address comes from
// outside and never makes a path), readable by RVL's user alone, replaced whole on every save (see
// util/private_file.h). A file that does not read as one of ours is skipped with a log line; the
// next save replaces it.
//
// A file holds JSON: {"user": key, "saved": seconds since 1970, "cookies": [...]}, the cookies in
// the form the browser's Storage.setCookies takes them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace rvl::browser {

class SavedSessions {
 public:
  // Keeps the files in `dir`, made (mode 0700) when missing; fails when it cannot be.
  static Result<std::unique_ptr<SavedSessions>> open(std::filesystem::path dir);

  // The cookies kept for `key`; nothing when none are kept. Fails (and logs) for a damaged file.
  Result<std::optional<nlohmann::json>> load(const std::string& key) const;
  // Keeps `cookies` (as Storage.getCookies gives them) for `key`, replacing what was kept.
  Status save(const std::string& key, const nlohmann::json& cookies) const;
  // Deletes what is kept for `key`; returns whether anything was.
  bool forget(const std::string& key) const;

  std::filesystem::path fileOf(const std::string& key) const;

 private:
  explicit SavedSessions(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path dir_;
};

// The cookies of Storage.getCookies as Storage.setCookies takes them: without the fields it does not
// take, without an expiry for a cookie that lasts the session, and without the cookies that have
// expired by `now` or that belong to a partition (they could come back only as ordinary cookies,
// seen by every site).
nlohmann::json cookieParams(const nlohmann::json& cookies, std::chrono::system_clock::time_point now);

}  // namespace rvl::browser
