/*
 * Turns the browser's cookie list into one JSON file per user key, and back. save() and load()
 * both pass the cookies through cookieParams(), so expiry is judged once when writing and again
 * when reading. fileOf() gives load(), save() and forget() the same path for the same key. The
 * object holds only the folder's path and caches nothing, so each call goes to the disk.
 */
#include "browser/saved_sessions.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "util/log.h"
#include "util/private_file.h"
#include "util/sha256.h"

namespace rvl::browser {
namespace {

using nlohmann::json;

// The fields of a cookie that Storage.setCookies takes back.
constexpr const char* kKeptFields[] = {"name", "value", "domain", "path", "secure", "httpOnly",
                                       "sameSite", "priority", "sourceScheme", "sourcePort"};

double secondsSinceEpoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

// Input that is not an array gives an empty array, and an unusable entry is dropped without losing
// the others. The output can be passed in again: a session cookie comes out with neither "session"
// nor "expires", and so passes through unchanged.
json cookieParams(const json& cookies, std::chrono::system_clock::time_point now) {
  json out = json::array();
  if (!cookies.is_array()) return out;
  for (const json& c : cookies) {
    if (!c.is_object() || !c.contains("name") || !c.contains("domain")) continue;
    if (c.contains("partitionKey")) continue;
    json p = json::object();
    for (const char* field : kKeptFields) {
      if (auto it = c.find(field); it != c.end()) p[field] = *it;
    }
    const bool session = c.value("session", false);
    auto expires = c.find("expires");
    if (!session && expires != c.end() && expires->is_number()) {
      double at = expires->get<double>();
      // With now at 1000, an expiry of 900 drops the cookie and 1100 is copied; 0 or -1 keeps the
      // cookie but writes no expiry.
      if (at > 0 && at < secondsSinceEpoch(now)) continue;
      if (at > 0) p["expires"] = at;
    }
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::unique_ptr<SavedSessions>> SavedSessions::open(std::filesystem::path dir) {
  RVL_TRY_STATUS(makePrivateFolder(dir));
  return std::unique_ptr<SavedSessions>(new SavedSessions(std::move(dir)));
}

std::filesystem::path SavedSessions::fileOf(const std::string& key) const {
  return dir_ / (sha256Hex(key) + ".session");
}

Result<std::optional<json>> SavedSessions::load(const std::string& key) const {
  const auto file = fileOf(key);
  std::error_code ec;
  // A failed check also ends here, as if nothing were kept, since the error code is not looked at.
  if (!std::filesystem::exists(file, ec)) return std::optional<json>();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // An empty file sets the fail bit on `text`, not on `in`, so it is reported below as not JSON.
  if (in) text << in.rdbuf();
  auto damaged = [&](std::string_view why) {
    RVL_LOG("{} Skipping the saved session {}: {}", key, file.string(), why);
    return fail(fmt::format("the saved session {} is damaged: {}", file.string(), why));
  };
  if (!in || in.bad()) return damaged("it cannot be read");
  // The `false` turns exceptions off: bad text gives a discarded value instead.
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return damaged("it is not JSON");
  auto user = doc.find("user");
  auto cookies = doc.find("cookies");
  // The stored key must match, so a file copied to another user's name is not loaded.
  if (user == doc.end() || !user->is_string() || *user != key) return damaged("it is not this user's");
  if (cookies == doc.end() || !cookies->is_array()) return damaged("it holds no list of cookies");
  return std::optional<json>(cookieParams(*cookies, std::chrono::system_clock::now()));
}

Status SavedSessions::save(const std::string& key, const json& cookies) const {
  const auto now = std::chrono::system_clock::now();
  json doc = {{"user", key},
              {"saved", std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()},
              {"cookies", cookieParams(cookies, now)}};
  // Replaced, not refused: a cookie that is not valid UTF-8 must not cost the user the rest.
  return writePrivateFile(fileOf(key), doc.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool SavedSessions::forget(const std::string& key) const {
  std::error_code ec;
  // False also covers a removal that failed.
  return std::filesystem::remove(fileOf(key), ec);
}

}  // namespace rvl::browser
