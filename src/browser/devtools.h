#pragma once
// A DevTools protocol connection, over the pipe of a browser started here or over a WebSocket to
// a browser somewhere else; both carry the same messages. Calls are matched to their answers by id;
// events, with the session they belong to, reach the event handler on the connection's reader
// thread in arrival order. When the connection ends (closed here, lost, or the browser gone),
// the close handler runs once on that thread and every pending or later call fails.
// Every call has a deadline: the late call fails with "<method> timed out after N seconds". A
// command to the browser itself that is not answered in time means the browser is of no further
// use, so the connection ends with it; a command to one tab's session may leave the connection
// open, since only that tab's page is busy.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/event.h"
#include "util/error.h"

namespace rvl::browser {

class DevtoolsTransport;

class DevtoolsConnection {
 public:
  using EventHandler = std::function<void(Event&&)>;
  using CloseHandler = std::function<void()>;

  // Largest message accepted; a whole-page screenshot arrives as one message.
  static constexpr std::size_t kMaxMessage = std::size_t{512} << 20;

  // Connects to a "ws://host:port/path" address, giving up after `timeout` (a stopped browser
  // still accepts the connection but never answers the handshake). In devtools_socket.cpp.
  static Result<std::unique_ptr<DevtoolsConnection>> connect(const std::string& wsUrl,
                                                             EventHandler onEvent,
                                                             CloseHandler onClose,
                                                             std::chrono::milliseconds timeout);

  // Speaks over the pipe of a browser started with --remote-debugging-pipe: messages are written
  // to the descriptor `toBrowser` and read from `fromBrowser`, each a JSON text ended by a NUL
  // byte. Takes both descriptors over, also when it fails. In devtools_pipe_posix.cpp.
  static Result<std::unique_ptr<DevtoolsConnection>> overPipe(int toBrowser, int fromBrowser,
                                                              EventHandler onEvent,
                                                              CloseHandler onClose);

  // Runs the protocol over `transport`, starting the reader thread; for the constructors above.
  static Result<std::unique_ptr<DevtoolsConnection>> over(std::unique_ptr<DevtoolsTransport> transport,
                                                          EventHandler onEvent, CloseHandler onClose);
  ~DevtoolsConnection();

  // Sends one command (to the session, or to the browser when `sessionId` is empty) and waits up
  // to `timeout` for its answer: the result object, or an error with the browser's message. When
  // the time passes, the call fails as timed out and, unless `endOnTimeout` is false, the
  // connection is closed; a late answer is then dropped.
  Result<nlohmann::json> call(std::string_view sessionId, std::string_view method,
                              nlohmann::json params, std::chrono::milliseconds timeout,
                              bool endOnTimeout = true);

  // Sends one command without waiting for its answer, which is dropped. Safe to call from the
  // event handler.
  void send(std::string_view sessionId, std::string_view method, nlohmann::json params);

  // False once the connection has ended.
  bool open() const;

  // Ends the connection and waits for the reader thread. Safe to call more than once; must not
  // be called from the event or close handler.
  void close();

  struct Impl;

 private:
  explicit DevtoolsConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rvl::browser
