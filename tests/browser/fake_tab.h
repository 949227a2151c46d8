#pragma once
// A tab without a browser: records the commands it is sent, answers them from a script, and lets
// the test play events to subscribers, from the calling thread or another one; the events also
// feed the tab's view of its requests in flight.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "browser/network_activity.h"
#include "browser/tab.h"

namespace rvl::testing {

using nlohmann::json;

class FakeTab : public browser::Tab {
 public:
  struct Sent {
    std::string method;
    json params;
  };

  // Called for each command; its result is the command's answer.
  std::function<Result<json>(const std::string& method, const json& params)> answer =
      [](const std::string&, const json&) -> Result<json> { return json::object(); };

  Status start() override {
    if (ended()) return browser::contextCanceled();
    return {};
  }

  Result<json> call(std::string_view method, json params, std::chrono::milliseconds = {}) override {
    if (ended()) return browser::contextCanceled();
    {
      std::lock_guard lock(mu_);
      sent.push_back({std::string(method), params});
    }
    return answer(std::string(method), params);
  }

  void post(std::string_view method, json params) override {
    if (ended()) return;
    std::lock_guard lock(mu_);
    sent.push_back({std::string(method), std::move(params)});
  }

  std::string mainFrameId() override { return frameId; }

  const browser::Deadlines& deadlines() const override { return limits; }

  browser::Subscription subscribe(std::function<void(const browser::Event&)> fn) override {
    return events_.add(std::move(fn));
  }

  browser::Subscription onDone(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      if (!ended_) return done_.add(std::move(fn));
    }
    fn();
    return {};
  }

  bool ended() override {
    std::lock_guard lock(mu_);
    return ended_;
  }

  std::chrono::steady_clock::duration networkStalledFor() override { return network.stalledFor(); }
  std::uint64_t networkArrivals() override { return network.arrivals(); }
  browser::WorkHold* workHold() override { return work; }

  void emit(std::string method, json params) {
    browser::Event ev{"S", std::move(method), std::move(params)};
    network.onEvent(ev);
    events_.notify(ev);
  }

  void end() {
    {
      std::lock_guard lock(mu_);
      ended_ = true;
    }
    done_.notify();
  }

  std::vector<std::string> methods() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (auto& s : sent) out.push_back(s.method);
    return out;
  }

  std::string frameId = "F";
  browser::Deadlines limits;
  std::vector<Sent> sent;
  browser::WorkHold* work = nullptr;  // the slot lent by a turn, if any
  browser::NetworkActivity network;   // fed by emit()

 private:
  std::mutex mu_;
  bool ended_ = false;
  browser::ListenerList<browser::Event> events_;
  browser::ListenerList<> done_;
};

}  // namespace rvl::testing
