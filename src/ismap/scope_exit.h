#pragma once
// Runs a function when the scope ends, on every way out: the stores use it so that a served
// picture or a used map is dropped after the answer, whatever path the handler took.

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
