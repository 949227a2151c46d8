#pragma once
// The settings a fresh browser profile starts with, written before the browser first runs in it.
//
// Today only one: a page that declares no character set is read as UTF-8. The browser still reads
// such a page in its legacy encoding when its bytes are not valid UTF-8 (its detector sees to
// that), but with its built-in default (windows-1252) an undeclared UTF-8 page showed "é" as
// "Ã©". The browser contexts RVL makes for its users inherit the setting from the profile.

#include <string>

#include "util/error.h"

namespace rvl::browser {

// Writes the preferences into the empty profile folder `profileDir` (its "Default/Preferences").
Status writeProfilePreferences(const std::string& profileDir);

}  // namespace rvl::browser
