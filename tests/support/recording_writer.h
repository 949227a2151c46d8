#pragma once
// A response writer that keeps what a handler sent, for tests without a socket, with the server's
// rules that status and headers are fixed by the first write or flush, and that nothing is sent
// after the handler ended the answer.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "http/http.h"

namespace rvl::testing {

class RecordingWriter : public http::ResponseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    if (!started_) pending_[std::string(name)] = std::string(value);
  }
  void writeHeader(int code) override {
    if (!started_) pendingStatus_ = code;
  }
  bool write(std::string_view data) override {
    if (completed) return false;  // the server drops what follows the end of the answer
    start();
    body.append(data);
    ++writes;
    return true;
  }
  bool flush() override {
    start();
    ++flushes;
    return true;
  }
  bool complete() override {
    start();
    if (!completed) onComplete();
    completed = true;
    return true;
  }

  // Runs when the handler ends the answer.
  std::function<void()> onComplete = [] {};

  // Status and headers as they went out: 0 and none until the first write or flush.
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  int writes = 0, flushes = 0;
  bool completed = false;

 private:
  void start() {
    if (started_) return;
    started_ = true;
    status = pendingStatus_;
    headers = pending_;
  }

  std::map<std::string, std::string> pending_;
  int pendingStatus_ = 200;
  bool started_ = false;
};

}  // namespace rvl::testing
