#pragma once
// A response writer that keeps the answer in memory, with the server's rule that headers are
// fixed by the first write.

#include <map>
#include <string>

#include "rvl/http.h"

namespace rvl::testing {

class RecordingWriter : public http::ResponseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override {
    if (!started_) headers[std::string(name)] = std::string(value);
  }
  void writeHeader(int code) override {
    if (!started_) status = code;
  }
  bool write(std::string_view data) override {
    if (!started_) {
      started_ = true;
      sentHeaders = headers;
    }
    body.append(data);
    return true;
  }
  bool flush() override { return true; }

  int status = 200;
  std::map<std::string, std::string> headers;
  std::map<std::string, std::string> sentHeaders;  // as they were at the first write
  std::string body;

 private:
  bool started_ = false;
};

}  // namespace rvl::testing
