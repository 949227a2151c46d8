#pragma once
// One DevTools event as it arrived.

#include <string>

#include <nlohmann/json.hpp>

namespace rvl::browser {

struct Event {
  std::string sessionId;  // empty for browser-level events
  std::string method;     // e.g. "Page.loadEventFired"
  nlohmann::json params;
};

}  // namespace rvl::browser
