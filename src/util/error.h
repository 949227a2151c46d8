#pragma once
// Errors travel as values: every fallible operation returns Result<T> (or Status) whose error
// carries the message text that the user or the log finally sees. Callers wrap a lower error by
// formatting its message into their own.

#include <expected>
#include <string>
#include <utility>

namespace rvl {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthand for `return fail("text");` in a function returning Result<T> or Status.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace rvl
