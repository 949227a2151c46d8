#pragma once
// Files that only the user RVL runs as may read: a folder made with mode 0700 when missing, and
// whole files written with mode 0600 into a temporary file beside their name and then renamed over
// it, so that a reader (or RVL after a crash) finds the old file or the new one, never half of one.

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace rvl {

// Makes `dir` (and its parents) when missing; the folder made is the owner's alone. Fails when it
// cannot be made or is not a folder.
Status makePrivateFolder(const std::filesystem::path& dir);

// Replaces `file` with `bytes` as a whole, mode 0600, synced before the rename.
Status writePrivateFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace rvl
