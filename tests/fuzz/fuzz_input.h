#pragma once
// Splits a fuzz input into the pieces a target needs (numbers first, then text), so that one byte
// string can drive functions of several arguments. Reading past the end gives zeros and empty
// text, never an error.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rvl::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data)), left_(size) {}

  // The next byte, or 0 at the end.
  uint8_t byte() {
    if (left_ == 0) return 0;
    --left_;
    return static_cast<uint8_t>(*data_++);
  }

  // The text up to the next `separator` (which is consumed), or everything that is left.
  std::string_view until(char separator) {
    std::string_view text(data_, left_);
    const size_t at = text.find(separator);
    const size_t take = at == std::string_view::npos ? text.size() : at;
    const size_t skip = at == std::string_view::npos ? take : take + 1;
    data_ += skip;
    left_ -= skip;
    return text.substr(0, take);
  }

  // Everything that is left.
  std::string_view rest() {
    std::string_view r(data_, left_);
    data_ += left_;
    left_ = 0;
    return r;
  }

 private:
  const char* data_;
  size_t left_;
};

}  // namespace rvl::fuzz
