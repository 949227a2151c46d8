#pragma once
// Errors travel as values: every fallible operation returns Result<T> (or Status) whose error
// carries the message text that the user or the log finally sees, and a kind that callers decide
// by (never by the text). Callers wrap a lower error by formatting its message into their own,
// keeping its kind (failPrefixed), and pass it on unchanged with RVL_TRY (at the end of the file).

#include <expected>
#include <string>
#include <utility>

namespace rvl {

enum class ErrorKind {
  Other,
  Canceled,  // the context of the work ended (the tab closed or hung, the browser went, a stop)
  TimedOut,  // a deadline passed
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;

  bool canceled() const { return kind == ErrorKind::Canceled; }
  bool timedOut() const { return kind == ErrorKind::TimedOut; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthand for `return fail("text");` in a function returning Result<T> or Status.
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::Other) {
  return std::unexpected(Error{std::move(message), kind});
}

// Passes a failed result's error on unchanged: `if (!r) return errorOf(r);`.
template <class R>
auto errorOf(R&& failed) {
  return std::unexpected(std::forward<R>(failed).error());
}

// A lower error with the caller's words put before its message, its kind kept, so that a
// deadline or a cancel still reads as one above: `return failPrefixed("svg: ", r.error());`.
inline std::unexpected<Error> failPrefixed(std::string prefix, const Error& lower) {
  return std::unexpected(Error{std::move(prefix) + lower.message, lower.kind});
}

}  // namespace rvl

// Plain propagation, each a statement at block scope of a function that returns a Result or a
// Status: a failure returns its error unchanged, kind and all.
//
//   RVL_TRY(tab, openTab(id));                // declares `tab`, a reference to the value
//   RVL_TRY_STATUS(tab.call("Page.reload"));  // a Status, or a result whose value is not needed
//
// RVL_TRY keeps the result in a hidden variable named after its line, so two of them cannot share
// a line.
#define RVL_TRY(var, ...) RVL_TRY_HELD_(RVL_TRY_JOIN_(rvlTried, __LINE__), var, __VA_ARGS__)
#define RVL_TRY_STATUS(...)                                                                 \
  do {                                                                                      \
    if (auto rvlTried = (__VA_ARGS__); !rvlTried) return ::rvl::errorOf(std::move(rvlTried)); \
  } while (false)

#define RVL_TRY_HELD_(held, var, ...)                 \
  auto held = (__VA_ARGS__);                          \
  if (!held) return ::rvl::errorOf(std::move(held));  \
  auto& var = *held
#define RVL_TRY_JOIN_(a, b) RVL_TRY_JOIN2_(a, b)
#define RVL_TRY_JOIN2_(a, b) a##b
