#pragma once
// A client for fuzz targets that send their input to an HTTP server of their own on 127.0.0.1:
// one connection per input, everything sent, then everything the server answers read back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace rvl::fuzz {

// Connects from a source address of its own among 127.1.0.1 to 127.1.255.254, one after the
// other. Hundreds of connections a second from 127.0.0.1 alone soon pick a port whose last
// connection the server still holds in TIME_WAIT, and such a connect stalls a second or more
// waiting for its SYN to be sent again.
inline void connectFromNextAddress(int fd, uint16_t port) {
  static uint32_t next = 0;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F010000u | (next++ % 0xFFFEu + 1));
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    std::fprintf(stderr, "bind: %s\n", std::strerror(errno));
    std::abort();
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return;
  // The fuzzer's timer signal interrupts a connect that takes a moment; it goes on in the
  // kernel, so wait for its outcome.
  int error = errno;
  if (error == EINTR) {
    pollfd ready{fd, POLLOUT, 0};
    int n = 0;
    do n = poll(&ready, 1, 10'000);
    while (n < 0 && errno == EINTR);
    socklen_t len = sizeof error;
    if (n != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = n == 0 ? ETIMEDOUT : errno;
    if (error == 0) return;
  }
  std::fprintf(stderr, "connect: %s\n", std::strerror(error));
  std::abort();
}

// Sends `request` on a connection of its own to 127.0.0.1:`port` and returns the whole answer; aborts
// when the server neither answers nor closes within 10 s.
inline std::string exchange(uint16_t port, std::string_view request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  // A server that never answers is a finding too; the time is far above any real answer's.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  connectFromNextAddress(fd, port);

  // The server may answer and close before it has read everything: a failed send is fine. With
  // a time limit set, the fuzzer's timer signal interrupts a send or recv instead of restarting it.
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);

  std::string answer;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) std::abort();  // no answer, no close
      break;                                                      // reset by the server
    }
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

}  // namespace rvl::fuzz
