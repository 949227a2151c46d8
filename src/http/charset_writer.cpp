#include "http/charset_writer.h"

#include "util/ascii_case.h"

namespace rvl::http {
namespace {

bool isText(std::string_view type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return equalsIgnoringCase(type, "text/html") || equalsIgnoringCase(type, "text/plain");
}

// Where the complete characters of `s` end: a last sequence that its lead byte says is longer
// than what follows it is left for the next write.
std::size_t completeLength(std::string_view s) {
  std::size_t back = 0;
  while (back < 3 && back < s.size()) {
    const auto c = static_cast<unsigned char>(s[s.size() - 1 - back]);
    if ((c & 0xC0) != 0x80) {
      std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return need > back + 1 ? s.size() - 1 - back : s.size();
    }
    ++back;
  }
  return s.size();
}

}  // namespace

void CharsetWriter::setHeader(std::string_view name, std::string_view value) {
  if (!started_ && equalsIgnoringCase(name, "Content-Type")) type_ = value;
  // A file passed on (a text file among them) is the site's bytes, counted by their length.
  if (!started_ && (equalsIgnoringCase(name, "Content-Disposition") || equalsIgnoringCase(name, "Content-Length"))) {
    file_ = true;
  }
  to_.setHeader(name, value);
}

bool CharsetWriter::write(std::string_view data) {
  if (!started_) {
    started_ = true;
    encode_ = !charset_.readableAscii() && !file_ && isText(type_);
    if (encode_) {
      std::string_view type = type_;
      to_.setHeader("Content-Type", std::string(type.substr(0, type.find(';'))) + "; charset=" + charset_.name);
    }
  }
  if (!encode_) return to_.write(data);
  pending_ += data;
  const std::size_t whole = completeLength(pending_);
  if (whole == 0) return true;
  bool ok = to_.write(encodeForClient(std::string_view(pending_).substr(0, whole), charset_));
  pending_.erase(0, whole);
  return ok;
}

bool CharsetWriter::finish() {
  if (pending_.empty()) return true;
  std::string rest = std::move(pending_);
  pending_.clear();
  return to_.write(encodeForClient(rest, charset_));
}

bool CharsetWriter::flush() {
  bool ok = finish();
  return to_.flush() && ok;
}

bool CharsetWriter::complete() {
  bool ok = finish();
  return to_.complete() && ok;
}

}  // namespace rvl::http
