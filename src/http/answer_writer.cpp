#include "http/answer_writer.h"

#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <sstream>

#include "util/ascii_case.h"
#include "util/sniff.h"

namespace rvl::http {

namespace bhttp = boost::beast::http;

void AnswerWriter::setHeader(std::string_view name, std::string_view value) {
  if (fixed_) return;
  std::erase_if(headers_, [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
  headers_.emplace_back(std::string(name), std::string(value));
}

void AnswerWriter::writeHeader(int status) {
  if (fixed_ || statusSet_) return;
  status_ = status;
  statusSet_ = true;
}

bool AnswerWriter::write(std::string_view data) {
  if (broken_ || completed_) return false;
  fixed_ = true;
  body_.append(data);
  if (streaming_ && body_.size() >= 32 * 1024) return sendBody();
  return true;
}

bool AnswerWriter::flush() {
  if (broken_ || completed_) return false;
  fixed_ = true;
  if (!streaming_) {
    streaming_ = true;
    return sendHeaderAndBody(std::nullopt);
  }
  return sendBody();
}

bool AnswerWriter::complete() {
  if (completed_) return !broken_;
  const bool sent = finish();
  completed_ = true;
  return sent;
}

bool AnswerWriter::finish() {
  if (broken_) return false;
  if (completed_) return true;
  fixed_ = true;
  if (!streaming_) return sendHeaderAndBody(body_.size());
  if (!sendBody()) return false;
  if (chunked_) return send({"0\r\n\r\n"});
  return true;
}

bool AnswerWriter::answerServerError() {
  if (streaming_ || broken_ || completed_) return false;
  headers_ = {{"Content-Type", "text/plain; charset=utf-8"}};
  body_ = "500 Internal Server Error\n";
  status_ = 500;
  keepAlive_ = false;
  return finish();
}

const std::string* AnswerWriter::findHeader(std::string_view name) const {
  for (const auto& h : headers_) {
    if (equalsIgnoringCase(h.first, name)) return &h.second;
  }
  return nullptr;
}

// Sends status, headers and what the body holds so far in one write, so that a whole answer
// leaves in one piece; `length` is the whole body's size, or nothing when streaming.
bool AnswerWriter::sendHeaderAndBody(std::optional<std::size_t> length) {
  bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(status_), version_};
  for (const auto& [name, value] : headers_) {
    std::string clean = value;
    std::ranges::replace_if(clean, [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
    res.set(name, clean);
  }
  if (!findHeader("Date")) res.set(bhttp::field::date, httpDate());
  // Answers echo what was asked (a path in a not-found text); a browser must not read a
  // plain-text answer as a page with scripts.
  res.set("X-Content-Type-Options", "nosniff");
  if (!bodyAllowed()) {
    body_.clear();
    res.erase(bhttp::field::content_length);
  } else {
    if (!findHeader("Content-Type") && !body_.empty()) {
      res.set(bhttp::field::content_type,
              sniffContentType({reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()}));
    }
    if (length) {
      res.content_length(*length);
    } else if (!findHeader("Content-Length") && !head_) {
      // (An answer to HEAD has no body to frame: neither chunks nor a close end it.)
      if (version_ >= 11) {
        res.chunked(true);
        chunked_ = true;
      } else {
        keepAlive_ = false;  // the end of the body is the end of the connection
      }
    }
  }
  if (closing_) keepAlive_ = false;
  res.keep_alive(keepAlive_);
  std::ostringstream head;
  head << res.base();
  return sendBody(std::move(head).str());
}

// Sends what the body holds (a chunk when chunked) after `prefix`, in one write.
bool AnswerWriter::sendBody(std::string_view prefix) {
  if (head_ || !bodyAllowed()) body_.clear();
  bool ok;
  if (body_.empty()) {
    ok = prefix.empty() || send({prefix});
  } else if (chunked_) {
    std::string size = fmt::format("{:x}\r\n", body_.size());
    ok = send({prefix, size, body_, "\r\n"});
  } else {
    ok = send({prefix, body_});
  }
  body_.clear();
  return ok;
}

bool AnswerWriter::send(std::initializer_list<std::string_view> pieces) {
  if (broken_) return false;
  broken_ = !send_(std::span<const std::string_view>(pieces.begin(), pieces.size()));
  return !broken_;
}

std::string httpDate() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02d} {} {} {:02d}:{:02d}:{:02d} GMT", kDays[utc.tm_wday], utc.tm_mday,
                     kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace rvl::http
