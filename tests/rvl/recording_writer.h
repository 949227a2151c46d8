#pragma once
// A response writer that records what a handler does, for tests without a socket.

#include <map>
#include <string>

#include "rvl/http.h"

namespace rvl::testing {

class RecordingWriter : public http::ResponseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    if (!fixed) headers[std::string(name)] = std::string(value);
  }
  void writeHeader(int s) override {
    if (!fixed) status = s;
  }
  bool write(std::string_view data) override {
    fixed = true;
    body += data;
    return true;
  }
  bool flush() override {
    fixed = true;
    return true;
  }

  std::map<std::string, std::string> headers;
  int status = 200;
  bool fixed = false;
  std::string body;
};

}  // namespace rvl::testing
