// DevTools over the pipe of a browser started here: every message is a JSON text ended by a NUL
// byte. A read brings whatever the pipe holds, so one message can take many reads (a screenshot
// is megabytes, a pipe holds 64 KiB) and one read can bring several messages; the bytes are
// gathered until a NUL ends a message. A message that the connection turns down while it arrives
// is skipped up to its NUL instead.

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <fmt/format.h>

#include "browser/devtools.h"
#include "browser/devtools_transport.h"

namespace rvl::browser {

namespace asio = boost::asio;

namespace {

// Above this the gathering buffer is given back once it is empty: one whole-page screenshot must
// not keep its many megabytes for the life of the browser.
constexpr std::size_t kKeptBuffer = std::size_t{1} << 20;

class PipeTransport final : public DevtoolsTransport {
 public:
  // Takes both descriptors over, also when it fails.
  Status adopt(int toBrowser, int fromBrowser) {
    boost::system::error_code outFailed, inFailed;
    out_.assign(toBrowser, outFailed);
    if (outFailed) ::close(toBrowser);
    in_.assign(fromBrowser, inFailed);
    if (inFailed) ::close(fromBrowser);
    if (outFailed || inFailed) {
      return fail(fmt::format("cannot use the browser's DevTools pipe: {}", (outFailed ? outFailed : inFailed).message()));
    }
    return {};
  }

  asio::io_context& io() override { return io_; }

  void start(MessageHandler onMessage, EndHandler onEnd, UnwantedTest unwanted) override {
    // A write to a browser that has died raises SIGPIPE, which would end the program; blocked on
    // this thread, which makes every write, the write fails with EPIPE instead and the read then
    // reports the end.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    onMessage_ = std::move(onMessage);
    onEnd_ = std::move(onEnd);
    unwanted_ = std::move(unwanted);
    readMore();
  }

  void write(const std::string& text, WriteHandler done) override {
    static constexpr char kEnd = '\0';
    std::array<asio::const_buffer, 2> message{asio::buffer(text), asio::buffer(&kEnd, 1)};
    asio::async_write(out_, message,
                      [done = std::move(done)](boost::system::error_code ec, std::size_t) { done(ec); });
  }

  void close() override {
    closed_ = true;
    boost::system::error_code ignored;
    in_.close(ignored);
    out_.close(ignored);
  }

 private:
  // Hands on every whole message gathered so far, then reads on.
  void readMore() {
    for (;;) {
      if (closed_) return;
      std::size_t end = gathered_.find('\0', scanned_);
      if (end == std::string::npos) break;
      onMessage_(std::string_view(gathered_).substr(first_, end - first_));
      first_ = scanned_ = end + 1;
      nextPeek_ = kPeekBytes;
    }
    const std::size_t partial = gathered_.size() - first_;
    if (partial > DevtoolsConnection::kMaxMessage) return onEnd_("message too big");
    if (partial >= nextPeek_) {
      nextPeek_ = partial + kPeekAgainBytes;
      if (unwanted_(std::string_view(gathered_).substr(first_))) {
        skipping_ = true;
        first_ = gathered_.size();
      }
    }
    gathered_.erase(0, first_);
    first_ = 0;
    scanned_ = gathered_.size();
    if (gathered_.empty() && gathered_.capacity() > kKeptBuffer) std::string().swap(gathered_);
    in_.async_read_some(asio::buffer(chunk_), [this](boost::system::error_code ec, std::size_t n) {
      if (ec) return onEnd_(ec.message());
      take(chunk_.data(), n);
      readMore();
    });
  }

  // Adds what a read brought to the gathered bytes, less the rest of a message being skipped.
  void take(const char* bytes, std::size_t n) {
    if (skipping_) {
      const void* nul = std::memchr(bytes, '\0', n);
      if (nul == nullptr) return;
      const std::size_t skipped = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) + 1;
      bytes += skipped;
      n -= skipped;
      skipping_ = false;
      nextPeek_ = kPeekBytes;
    }
    gathered_.append(bytes, n);
  }

  asio::io_context io_;
  asio::posix::stream_descriptor out_{io_};
  asio::posix::stream_descriptor in_{io_};
  MessageHandler onMessage_;
  EndHandler onEnd_;
  UnwantedTest unwanted_;
  std::array<char, 64 * 1024> chunk_{};
  std::string gathered_;   // bytes read and not yet handed on, from first_
  std::size_t first_ = 0;  // where the next message starts
  std::size_t scanned_ = 0;  // bytes before this hold no NUL after first_
  std::size_t nextPeek_ = kPeekBytes;  // the partial message is judged again at this size
  bool skipping_ = false;  // the rest up to the next NUL is a turned-down message's
  bool closed_ = false;
};

}  // namespace

Result<std::unique_ptr<DevtoolsConnection>> DevtoolsConnection::overPipe(int toBrowser, int fromBrowser,
                                                                         EventHandler onEvent,
                                                                         CloseHandler onClose) {
  auto transport = std::make_unique<PipeTransport>();
  RVL_TRY_STATUS(transport->adopt(toBrowser, fromBrowser));
  return over(std::move(transport), std::move(onEvent), std::move(onClose));
}

}  // namespace rvl::browser
