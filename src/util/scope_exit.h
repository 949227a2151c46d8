#pragma once
// Runs a function when the scope ends, on every way out: whatever was taken (a served picture, a
// slot, a connection's count) is given back whatever path the code took.

#include <utility>

namespace rvl {

template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace rvl
