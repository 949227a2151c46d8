#pragma once
// Errors travel as values: every fallible operation returns Result<T> (or Status) whose error
// carries the message text that the user or the log finally sees, and a kind that callers decide
// by (never by the text). Callers wrap a lower error by formatting its message into their own,
// keeping its kind.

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

}  // namespace rvl
