#pragma once
// An answer passed on in the client's character set. A text answer (a Content-Type of text/html or
// text/plain set before its first write) is written by its handler in UTF-8 and leaves encoded in
// the charset, its Content-Type naming it; any other answer (a picture, one whose type is left to
// sniffing, a file passed on with its Content-Disposition or Content-Length, even a text file)
// passes untouched. Readable ASCII passes everything untouched: html mode writes
// its page in readable ASCII itself, and the rest of the page declares UTF-8.

#include <string>
#include <string_view>
#include <utility>

#include "http/http.h"
#include "util/client_charset.h"

namespace rvl::http {

class CharsetWriter final : public ResponseWriter {
 public:
  CharsetWriter(ResponseWriter& to, ClientCharset charset) : to_(to), charset_(std::move(charset)) {}

  void setHeader(std::string_view name, std::string_view value) override;
  void writeHeader(int status) override { to_.writeHeader(status); }
  bool write(std::string_view data) override;
  bool flush() override;
  bool complete() override;

  // Passes on what is still held back (a character cut between two writes). Call when the
  // handler has returned.
  bool finish();

 private:
  ResponseWriter& to_;
  ClientCharset charset_;
  std::string type_;      // the Content-Type the handler set, as it set it
  bool file_ = false;     // a file's bytes: its length or its disposition was set
  bool started_ = false;  // the first write happened
  bool encode_ = false;   // decided at the first write
  std::string pending_;   // the start of a UTF-8 character whose rest has not been written yet
};

}  // namespace rvl::http
