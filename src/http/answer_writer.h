#pragma once
// The answer to one HTTP request, as a handler writes it (the ResponseWriter of http/http.h), put
// on the wire through a sink of bytes: no socket of its own, so that its framing can be checked
// without one.
//
// The answer is buffered so that it goes out with an exact Content-Length; after a flush it
// streams instead, chunked for HTTP/1.1 and close-delimited for HTTP/1.0 (which then ends the
// connection). An answer to HEAD carries the headers alone, never a body, chunk or terminator.
// Every answer says "X-Content-Type-Options: nosniff", and one without a Content-Type gets one
// sniffed from its first bytes.

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.h"

namespace rvl::http {

class AnswerWriter final : public ResponseWriter {
 public:
  // Sends the pieces in order as one write; false when the client is gone or too slow.
  using Send = std::function<bool(std::span<const std::string_view>)>;

  // `version` 10 or 11; `keepAlive` whether the request asked for the connection to stay;
  // `closing` set when the server is shutting down (the connection then ends after this answer).
  AnswerWriter(Send send, unsigned version, bool keepAlive, bool head, const std::atomic<bool>& closing)
      : send_(std::move(send)), closing_(closing), version_(version), keepAlive_(keepAlive), head_(head) {}

  void setHeader(std::string_view name, std::string_view value) override;
  void writeHeader(int status) override;
  bool write(std::string_view data) override;
  bool flush() override;
  bool complete() override;

  // Completes the answer after the handler returned, unless the handler did; false when the
  // client is gone.
  bool finish();

  // After the handler failed: answers 500 in place of what it wrote, when nothing has left yet.
  // False when part of its answer was already sent; the connection must then end, which cuts
  // the answer short where the client can tell (no closing chunk, or fewer bytes than announced).
  bool answerServerError();

  // Whether the connection may serve another request after this answer.
  bool keepAlive() const { return keepAlive_; }

 private:
  bool bodyAllowed() const { return status_ >= 200 && status_ != 204 && status_ != 304; }
  const std::string* findHeader(std::string_view name) const;
  bool sendHeaderAndBody(std::optional<std::size_t> length);
  bool sendBody(std::string_view prefix = {});
  bool send(std::initializer_list<std::string_view> pieces);

  Send send_;
  const std::atomic<bool>& closing_;
  unsigned version_;
  bool keepAlive_;
  bool head_;
  std::vector<std::pair<std::string, std::string>> headers_;
  int status_ = 200;
  bool statusSet_ = false;
  bool fixed_ = false;  // the first write fixed status and headers
  bool streaming_ = false;
  bool chunked_ = false;
  bool broken_ = false;
  bool completed_ = false;  // the handler ended the answer: nothing more goes out
  std::string body_;
};

// The current time as HTTP writes it: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate();

}  // namespace rvl::http
