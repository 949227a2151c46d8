#include "http/socket_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

#include <cerrno>
#include <cstddef>

namespace rvl::http {

namespace {

// The longest single poll(): a later deadline (or none) is waited for in several, and the count of
// milliseconds always fits poll()'s int.
constexpr std::chrono::milliseconds kLongestPoll{60'000};

boost::system::error_code lastError() { return {errno, boost::system::system_category()}; }

}  // namespace

SocketStream::SocketStream(int fd) : fd_(fd) {
  int flags = ::fcntl(fd_, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  // An answer usually leaves in one write; without this the system may hold its last segment
  // until the client acknowledges the previous one, which old clients delay.
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SocketStream::~SocketStream() {
  std::lock_guard lock(wakeMu_);
  ::close(fd_);
  fd_ = -1;
}

bool SocketStream::waitReady(short events, boost::system::error_code& ec) {
  for (;;) {
    auto left = deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      ec = boost::beast::error::timeout;
      return false;
    }
    // Rounded up, so that a wait never spins on a deadline less than a millisecond away.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd p{fd_, events, 0};
    int got = ::poll(&p, 1, static_cast<int>(ms > kLongestPoll.count() ? kLongestPoll.count() : ms));
    if (got > 0) return true;  // ready, or an error that the next call reports
    if (got < 0 && errno != EINTR) {
      ec = lastError();
      return false;
    }
  }
}

std::size_t SocketStream::readv(Slice* slices, std::size_t n, boost::system::error_code& ec) {
  static_assert(sizeof(Slice) == sizeof(iovec) && offsetof(Slice, size) == offsetof(iovec, iov_len));
  ec = {};
  if (n == 0) return 0;
  for (;;) {
    ssize_t got = ::readv(fd_, reinterpret_cast<const iovec*>(slices), static_cast<int>(n));
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) {
      ec = boost::asio::error::eof;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = lastError();
      return 0;
    }
    if (!waitReady(POLLIN, ec)) return 0;
  }
}

std::size_t SocketStream::writev(const Slice* slices, std::size_t n, boost::system::error_code& ec) {
  ec = {};
  if (n == 0) return 0;
  msghdr msg{};
  msg.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(slices));
  msg.msg_iovlen = n;
  for (;;) {
    // MSG_NOSIGNAL: a client that went away is an error here, not a signal to the process.
    ssize_t sent = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ec = lastError();
      return 0;
    }
    if (!waitReady(POLLOUT, ec)) return 0;
  }
}

void SocketStream::shutdownSend() { ::shutdown(fd_, SHUT_WR); }

void SocketStream::wake() {
  std::lock_guard lock(wakeMu_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace rvl::http
