#include "ismap/click_scan.h"

#include <limits>

#include "ui/user_agent.h"

namespace rvl {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view in) : in_(in) {}

  bool atEnd() const { return pos_ >= in_.size(); }
  char peek() const { return in_[pos_]; }
  void advance() { ++pos_; }

  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) advance();
  }

  // One signed decimal integer after optional blanks; sets `err` and returns false on failure.
  bool readInt(std::int64_t& out, std::string& err) {
    skipBlanks();
    if (atEnd()) {
      err = "EOF";
      return false;
    }
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      advance();
    }
    // Accumulate as a negative number so that the most negative value fits too.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t acc = 0;
    bool digits = false, overflow = false;
    while (!atEnd() && peek() >= '0' && peek() <= '9') {
      int d = peek() - '0';
      if (acc < (kMin + d) / 10) overflow = true;
      if (!overflow) acc = acc * 10 - d;
      digits = true;
      advance();
    }
    if (!digits) {
      err = "expected integer";
      return false;
    }
    if (!negative && acc == kMin) overflow = true;
    if (overflow) {
      err = "integer out of range";
      return false;
    }
    out = negative ? acc : -acc;
    return true;
  }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

}  // namespace

ClickScan scanClick(std::string_view query) {
  ClickScan res;
  Scanner s(query);
  if (!s.readInt(res.x, res.err)) return res;
  res.n = 1;
  if (s.atEnd()) {
    res.err = "unexpected EOF";
    return res;
  }
  if (s.peek() != ',') {
    res.err = "input does not match format";
    return res;
  }
  s.advance();
  if (!s.readInt(res.y, res.err)) return res;
  res.n = 2;
  return res;
}

constexpr std::string_view kMapPrefix = "/map/";

bool isPositionless(const ClickScan& click, std::string_view userAgent) {
  if (!click.err.empty() || click.n != 2) return false;
  if (click.x == 0 && click.y == 0) return true;
  return click.x == 1 && click.y == 1 && linksInTextMode(userAgent);
}

std::optional<FormClick> formClick(const FormValues& form) {
  for (const auto& [key, x] : form) {
    // For a browser that uses the proxy as its HTTP proxy the input is named with the proxy's
    // address in front of the map's path.
    std::size_t path = key.starts_with("http://") ? key.find('/', 7) : 0;
    if (path == std::string::npos || key.compare(path, kMapPrefix.size(), kMapPrefix) != 0 || !key.ends_with(".x")) {
      continue;
    }
    std::string named = key.substr(0, key.size() - 2);
    for (const auto& [otherKey, y] : form) {
      if (otherKey == named + ".y") return FormClick{named.substr(path), x + "," + y};
    }
  }
  return std::nullopt;
}

}  // namespace rvl
