#pragma once
// A response writer that keeps what a handler sent, with the server's rule that headers and status
// are fixed by the first write.

#include <map>
#include <string>
#include <string_view>

#include "rvl/http.h"

namespace rvl::testing {

class RecordingWriter : public http::ResponseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    if (!started) pending[std::string(name)] = std::string(value);
  }
  void writeHeader(int s) override {
    if (!started) pendingStatus = s;
  }
  bool write(std::string_view data) override {
    if (!started) {
      started = true;
      headers = pending;
      status = pendingStatus;
    }
    body.append(data);
    ++writes;
    return true;
  }
  bool flush() override {
    ++flushes;
    return true;
  }

  std::map<std::string, std::string> pending, headers;
  int pendingStatus = 200, status = 0;
  bool started = false;
  std::string body;
  int writes = 0, flushes = 0;
};

}  // namespace rvl::testing
