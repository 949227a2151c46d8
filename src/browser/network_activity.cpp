/*
 * Keeps a map of the requests in flight, keyed by request id, and answers from it how long the
 * page has been idle or unheard of. onEvent adds, refreshes and erases entries as events come;
 * idleFor judges each entry by itself, while stalledFor looks at one time shared by them all. Both
 * sides take mu_, so a reader sees the map and its times in step.
 */
#include "browser/network_activity.h"

#include <algorithm>

namespace rvl::browser {
namespace {

using nlohmann::json;

// The view points into `params`, so it is good only while the event lives; onEvent copies the id
// into the map key.
std::string_view textAt(const json& params, const char* key) {
  if (!params.is_object()) return {};
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                : std::string_view();
}

// The kinds of request whose end the page's layout or scripts wait for.
bool needed(std::string_view type) {
  return type == "Document" || type == "Stylesheet" || type == "Script" || type == "Font" ||
         type == "XHR" || type == "Fetch";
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
    Request& r = inFlight_[std::string(id)];
    // Once needed, a request stays so, even if a repeat under the same id names another type.
    r.needed = r.needed || needed(textAt(p, "type"));
    r.lastHeard = at;
    lastHeard_ = at;
  } else if (ev.method == "Network.responseReceived" || ev.method == "Network.dataReceived") {
    std::lock_guard lock(mu_);
    auto it = inFlight_.find(textAt(p, "requestId"));
    // Ids without an entry, such as event streams, change neither the times nor the arrivals.
    if (it == inFlight_.end()) return;
    it->second.lastHeard = at;
    lastHeard_ = at;
    ++arrivals_;
  } else if (ev.method == "Network.loadingFinished" || ev.method == "Network.loadingFailed") {
    std::lock_guard lock(mu_);
    auto it = inFlight_.find(textAt(p, "requestId"));
    if (it == inFlight_.end()) return;
    inFlight_.erase(it);
    lastHeard_ = at;
    ++arrivals_;
    idleSince_ = at;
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
  Clock::time_point since = idleSince_;
  for (const auto& [id, r] : inFlight_) {
    if (r.needed || now - r.lastHeard < kMinorPatience) return Clock::duration::zero();
    // A minor request last heard at 5.0 s, with idleSince_ at 4.0 s, gives zero at 5.8 s and 1.2 s
    // at 6.2 s.
    since = std::max(since, r.lastHeard);
  }
  // `now` is taken before the lock, so an event may have stamped a later time meanwhile; the
  // difference would be negative.
  if (now < since) return Clock::duration::zero();
  return now - since;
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
