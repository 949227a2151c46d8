#include "lzw.h"

#include <cstdlib>
#include <new>

namespace zif::detail {
namespace {

// Output is handed on once this much has collected; the slack covers the codes of one more step.
constexpr std::size_t kOutChunk = 64 * 1024;
constexpr std::size_t kOutSlack = 64;

std::uint16_t* allocTable(int litWidth) {
  // calloc hands back zero pages from the system: only the parts the data touches cost anything.
  void* p = std::calloc(std::size_t{4096} << litWidth, sizeof(std::uint16_t));
  if (!p) throw std::bad_alloc();
  return static_cast<std::uint16_t*>(p);
}

}  // namespace

LzwWriter::LzwWriter(Writer& dst, int litWidth)
    : dst_(dst),
      litWidth_(litWidth),
      clear_(1u << litWidth),
      width_(litWidth + 1),
      hi_(clear_ + 1),
      overflow_(clear_ << 1),
      table_(allocTable(litWidth), &std::free),
      out_(kOutChunk + kOutSlack) {}

void LzwWriter::reset() {
  // Only the codes assigned since the last reset have entries; clearing just those is far cheaper
  // than wiping the whole table when the data is noisy and resets come every few kilobytes.
  for (std::uint32_t c = clear_ + 2; c <= hi_ && c < kMaxCode; ++c) table_[slot_[c]] = 0;
  width_ = litWidth_ + 1;
  hi_ = clear_ + 1;
  overflow_ = clear_ << 1;
}

Status LzwWriter::drain() {
  if (outLen_ == 0) return {};
  auto st = dst_.write({out_.data(), outLen_});
  outLen_ = 0;
  if (!st) err_ = st.error();
  return st;
}

Status LzwWriter::write(std::span<const std::uint8_t> data) {
  if (err_) return std::unexpected(*err_);
  if (data.empty()) return {};

  const std::uint8_t* p = data.data();
  const std::uint8_t* const end = p + data.size();
  std::uint16_t* const table = table_.get();
  const int lw = litWidth_;
  std::uint64_t bits = bits_;
  std::uint32_t nBits = nBits_;
  std::uint32_t width = width_, hi = hi_, overflow = overflow_;
  std::uint8_t* const outBase = out_.data();
  std::uint8_t* out = outBase + outLen_;

  auto emit = [&](std::uint32_t code) {
    bits |= std::uint64_t{code} << nBits;
    nBits += width;
    if (nBits >= 32) {
      out[0] = static_cast<std::uint8_t>(bits);
      out[1] = static_cast<std::uint8_t>(bits >> 8);
      out[2] = static_cast<std::uint8_t>(bits >> 16);
      out[3] = static_cast<std::uint8_t>(bits >> 24);
      out += 4;
      bits >>= 32;
      nBits -= 32;
    }
  };

  std::uint32_t code = saved_;
  if (code == kNoCode) {
    emit(clear_);
    code = *p++;
  }
  while (p != end) {
    const std::uint32_t literal = *p++;
    const std::uint32_t key = (code << lw) | literal;
    if (const std::uint32_t next = table[key]) {
      code = next;
      continue;
    }
    emit(code);
    code = literal;
    if (++hi == overflow) {
      ++width;
      overflow <<= 1;
    }
    if (hi == kMaxCode) {
      emit(clear_);
      hi_ = hi;
      reset();
      width = width_, hi = hi_, overflow = overflow_;
    } else {
      table[key] = static_cast<std::uint16_t>(hi);
      slot_[hi] = key;
    }
    if (static_cast<std::size_t>(out - outBase) >= kOutChunk) {
      outLen_ = out - outBase;
      if (auto st = drain(); !st) return st;
      out = outBase;
    }
  }

  saved_ = code;
  bits_ = bits;
  nBits_ = nBits;
  width_ = width, hi_ = hi, overflow_ = overflow;
  outLen_ = out - outBase;
  return {};
}

Status LzwWriter::close() {
  if (err_ || closed_) return {};
  closed_ = true;

  auto emit = [&](std::uint32_t code) {
    bits_ |= std::uint64_t{code} << nBits_;
    nBits_ += width_;
    while (nBits_ >= 8) {
      out_[outLen_++] = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
      nBits_ -= 8;
    }
  };

  if (saved_ != kNoCode) {
    emit(saved_);
    if (++hi_ == overflow_) {
      ++width_;
      overflow_ <<= 1;
    }
    if (hi_ == kMaxCode) {
      emit(clear_);
      reset();
    }
  } else {
    emit(clear_);  // no data was written, so the opening clear code is still due
  }
  emit(clear_ + 1);
  if (nBits_ > 0) {
    out_[outLen_++] = static_cast<std::uint8_t>(bits_);
    bits_ = 0;
    nBits_ = 0;
  }
  return drain();
}

}  // namespace zif::detail
