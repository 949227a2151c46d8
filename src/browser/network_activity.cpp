#include "browser/network_activity.h"

namespace rvl::browser {
namespace {

using nlohmann::json;

std::string_view textAt(const json& params, const char* key) {
  if (!params.is_object()) return {};
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                : std::string_view();
}

}  // namespace

void NetworkActivity::onEvent(const Event& ev, Clock::time_point at) {
  const json& p = ev.params;
  if (ev.method == "Network.requestWillBeSent") {
    // A redirect sends this again under the same id: still the one request.
    if (textAt(p, "type") == "EventSource") return;
    std::string_view id = textAt(p, "requestId");
    if (id.empty()) return;
    std::lock_guard lock(mu_);
    inFlight_.emplace(id);
    lastHeard_ = at;
  } else if (ev.method == "Network.responseReceived" || ev.method == "Network.dataReceived") {
    std::lock_guard lock(mu_);
    if (!inFlight_.contains(textAt(p, "requestId"))) return;
    lastHeard_ = at;
    ++arrivals_;
  } else if (ev.method == "Network.loadingFinished" || ev.method == "Network.loadingFailed") {
    std::lock_guard lock(mu_);
    auto it = inFlight_.find(textAt(p, "requestId"));
    if (it == inFlight_.end()) return;
    inFlight_.erase(it);
    lastHeard_ = at;
    ++arrivals_;
    if (inFlight_.empty()) idleSince_ = at;
  } else if (ev.method == "Page.frameNavigated") {
    auto frame = p.is_object() ? p.find("frame") : p.end();
    if (frame == p.end() || !frame->is_object() || frame->contains("parentId")) return;
    std::lock_guard lock(mu_);
    if (inFlight_.empty()) return;
    inFlight_.clear();
    idleSince_ = at;
  }
}

NetworkActivity::Clock::duration NetworkActivity::idleFor(Clock::time_point now) const {
  std::lock_guard lock(mu_);
  if (!inFlight_.empty() || now < idleSince_) return Clock::duration::zero();
  return now - idleSince_;
}

NetworkActivity::Clock::duration NetworkActivity::stalledFor(Clock::time_point now) const {
  std::lock_guard lock(mu_);
  if (inFlight_.empty() || now < lastHeard_) return Clock::duration::zero();
  return now - lastHeard_;
}

std::uint64_t NetworkActivity::arrivals() const {
  std::lock_guard lock(mu_);
  return arrivals_;
}

}  // namespace rvl::browser
