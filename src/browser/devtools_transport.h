#pragma once
// What carries whole DevTools messages between the connection and the browser: a WebSocket
// (devtools_socket.cpp) or the started browser's pipe (devtools_pipe_posix.cpp). A transport owns
// the io context that the connection's reader thread runs; every member but io() is called on
// that thread only.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

namespace rvl::browser {

class DevtoolsTransport {
 public:
  using MessageHandler = std::function<void(std::string_view text)>;
  using EndHandler = std::function<void(const std::string& reason)>;
  using WriteHandler = std::function<void(boost::system::error_code)>;
  // Asked about a message still arriving, with the bytes of it come so far (at least
  // kPeekBytes, and asked again after each further kPeekAgainBytes, since the call it answers may
  // give up meanwhile): true when nobody wants it, and the rest of it is then skipped as it comes
  // instead of being gathered.
  using UnwantedTest = std::function<bool(std::string_view head)>;

  // How much of a message must have come before it is judged; smaller ones are gathered whole.
  static constexpr std::size_t kPeekBytes = std::size_t{64} << 10;
  static constexpr std::size_t kPeekAgainBytes = std::size_t{1} << 20;

  virtual ~DevtoolsTransport() = default;

  virtual boost::asio::io_context& io() = 0;

  // Starts reading: every whole message goes to `onMessage` in arrival order (its text is valid
  // during the call only), except those that `unwanted` turned down while they arrived. When the
  // channel fails, ends or carries a message larger than DevtoolsConnection::kMaxMessage, `onEnd`
  // runs once with the reason and reading stops.
  virtual void start(MessageHandler onMessage, EndHandler onEnd, UnwantedTest unwanted) = 0;

  // Writes one message; `done` runs once it is written or has failed. One write at a time: `text`
  // must stay alive and unchanged until then.
  virtual void write(const std::string& text, WriteHandler done) = 0;

  // Closes the channel; a read in progress then ends with an error. Safe to call more than once.
  virtual void close() = 0;
};

}  // namespace rvl::browser
