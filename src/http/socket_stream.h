#pragma once
// One accepted TCP connection read and written with blocking calls that each end at a deadline,
// for a connection thread of the HTTP server. It costs the socket's descriptor and nothing else
// (no event loop of its own). Another thread may call wake() to end a wait in progress; every
// other member belongs to the connection's own thread. Usable as a synchronous stream by
// Beast and Asio (read_some / write_some with buffer sequences).
//
// The implementation is POSIX (poll on the descriptor); a Windows one would sit beside it.

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <utility>

namespace rvl::http {

class SocketStream {
 public:
  // Takes ownership of a connected socket; switches it to non-blocking mode and sends small
  // answers at once (no waiting for the peer's acknowledgement).
  explicit SocketStream(int fd);
  ~SocketStream();  // closes the socket
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Every later read and write must finish within `d` from now, else fails with a timeout.
  void expiresAfter(std::chrono::milliseconds d) { deadline_ = std::chrono::steady_clock::now() + d; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    auto [slices, n] = gather(buffers);
    return readv(slices.data(), n, ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    auto [slices, n] = gather(buffers);
    return writev(slices.data(), n, ec);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    auto n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    boost::system::error_code ec;
    auto n = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

  // Closes the sending side: the peer reads the end of the stream after what was sent.
  void shutdownSend();
  // From any thread: ends a read or write in progress (it fails) and every later one.
  void wake();

 private:
  struct Slice {
    void* data;
    std::size_t size;
  };
  static constexpr std::size_t kMaxSlices = 16;

  // The buffers as at most kMaxSlices non-empty slices, for one gathering system call.
  template <class Buffers>
  static std::pair<std::array<Slice, kMaxSlices>, std::size_t> gather(const Buffers& buffers) {
    std::pair<std::array<Slice, kMaxSlices>, std::size_t> out{};
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && out.second < kMaxSlices; ++it) {
      auto b = *it;
      if (b.size() == 0) continue;
      out.first[out.second++] = Slice{const_cast<void*>(static_cast<const void*>(b.data())), b.size()};
    }
    return out;
  }

  std::size_t readv(Slice* slices, std::size_t n, boost::system::error_code& ec);
  std::size_t writev(const Slice* slices, std::size_t n, boost::system::error_code& ec);
  // Waits until the socket is ready for `events` or the deadline passes.
  bool waitReady(short events, boost::system::error_code& ec);

  int fd_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::mutex wakeMu_;  // wake() against the destructor's close
};

}  // namespace rvl::http
