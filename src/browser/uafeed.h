#pragma once
// The user-agent feed: at start-up, with -ua "uafeed", the browser gets the first entry of an
// online list of current user-agent texts instead of its own. Any failure is logged and yields an
// empty text, so the browser keeps its own user agent and start-up goes on.

#include <chrono>
#include <string>
#include <string_view>

namespace rvl::browser {

// The list: a JSON array of user-agent strings, most common first.
inline constexpr const char* kUafeedUrl = "https://jnrbsn.github.io/user-agents/user-agents.json";

std::string fetchUafeedUserAgent();

// The same against another address (tests point it at a local server).
std::string fetchUafeedUserAgent(std::string_view url);

}  // namespace rvl::browser
