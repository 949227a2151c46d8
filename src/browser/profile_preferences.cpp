/*
 * Creates the folder, then writes one small JSON object over whatever file was there, turning a
 * failure at either step into an error naming the path.
 */
#include "browser/profile_preferences.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace rvl::browser {

Status writeProfilePreferences(const std::string& profileDir) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(profileDir) / "Default";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("unable to make {}: {}", folder.string(), ec.message()));
  const nlohmann::json prefs = {{"intl", {{"charset_default", "UTF-8"}}}};
  const fs::path file = folder / "Preferences";
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << prefs.dump();
  // Closing flushes the buffer before the stream is tested, so a full disk is reported as well as
  // a failed open.
  out.close();
  if (!out) return fail(fmt::format("unable to write {}", file.string()));
  return {};
}

}  // namespace rvl::browser
