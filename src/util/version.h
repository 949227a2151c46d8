#pragma once
// The program's version, the one place it is written: the start-up banner, -version, the UI page,
// our own HTTP client's user agent and the installed package all take it from here.

#define RVL_VERSION "4.9.3"

namespace rvl {

inline constexpr const char* kVersion = RVL_VERSION;

}  // namespace rvl
