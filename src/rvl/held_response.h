#pragma once
// An answer held back until it is complete: everything written to it (status, headers, body,
// flushes included) stays here until send(), so that a failure found late can still choose the
// status. For answers that are built whole anyway, such as html mode's simplified page.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rvl/http.h"

namespace rvl::http {

class HeldResponse final : public ResponseWriter {
 public:
  void setHeader(std::string_view name, std::string_view value) override;
  void writeHeader(int status) override { status_ = status; }
  bool write(std::string_view data) override {
    if (completed_) return false;
    body_ += data;
    return true;
  }
  bool flush() override { return true; }
  // What was written so far is the whole answer that send() passes on.
  bool complete() override {
    completed_ = true;
    return true;
  }

  // Passes the answer on to `to`: headers, status, then the body. Call once.
  void send(ResponseWriter& to);

 private:
  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  bool completed_ = false;
};

}  // namespace rvl::http
