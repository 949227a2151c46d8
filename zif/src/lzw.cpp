#include "lzw.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace zif::detail {
namespace {

// Output is handed on once this much has collected; the slack covers the codes of one more step.
constexpr std::size_t kOutChunk = 64 * 1024;
constexpr std::size_t kOutSlack = 64;

// Pooled tables are kept for reuse up to this many; more only exist while that many encode at once.
constexpr std::size_t kPoolKeep = 8;

}  // namespace

struct LzwTables {
  std::uint16_t table[256 << 12];
  std::uint16_t runCode[4096 << 8];
};

namespace {

struct FreeTables {
  void operator()(LzwTables* t) const { std::free(t); }
};

std::mutex poolMutex;
std::vector<std::unique_ptr<LzwTables, FreeTables>> pool;

LzwTables* takeTables() {
  {
    std::lock_guard lock(poolMutex);
    if (!pool.empty()) {
      LzwTables* t = pool.back().release();
      pool.pop_back();
      return t;
    }
  }
  // Fresh zero pages from the system; a single byte is its own run of length one.
  auto* t = static_cast<LzwTables*>(std::calloc(1, sizeof(LzwTables)));
  if (!t) throw std::bad_alloc();
  for (std::uint32_t b = 0; b < 256; ++b) t->runCode[1 << 8 | b] = static_cast<std::uint16_t>(b);
  return t;
}

void giveTables(LzwTables* t) {
  {
    std::lock_guard lock(poolMutex);
    if (pool.size() < kPoolKeep) {
      try {
        pool.emplace_back(t);
        return;
      } catch (const std::bad_alloc&) {
        // no room to keep it: free it below
      }
    }
  }
  std::free(t);
}

// How many of the first `limit` bytes at p equal b, eight at a time.
std::size_t countRun(const std::uint8_t* p, std::size_t limit, std::uint8_t b) {
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pattern = 0x0101010101010101ull * b;
    for (; k + 8 <= limit; k += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + k, 8);
      if (const std::uint64_t diff = v ^ pattern) return k + std::countr_zero(diff) / 8;
    }
  }
  while (k < limit && p[k] == b) ++k;
  return k;
}

}  // namespace

LzwWriter::LzwWriter(Writer& dst, int litWidth)
    : dst_(dst),
      litWidth_(litWidth),
      clear_(1u << litWidth),
      width_(litWidth + 1),
      hi_(clear_ + 1),
      overflow_(clear_ << 1),
      tables_(takeTables(), &giveTables),
      out_(kOutChunk + kOutSlack) {
  for (std::uint32_t b = 0; b < clear_; ++b) {
    runLen_[b] = 1;
    runByte_[b] = static_cast<std::uint8_t>(b);
    maxRun_[b] = 1;
  }
}

LzwWriter::~LzwWriter() { clearTable(); }

void LzwWriter::clearTable() {
  // Only the codes assigned since the last reset have entries; clearing just those is far cheaper
  // than wiping the whole table when the data is noisy and resets come every few kilobytes.
  for (std::uint32_t c = clear_ + 2; c <= hi_ && c < kMaxCode; ++c) tables_->table[slot_[c]] = 0;
  hi_ = clear_ + 1;
}

void LzwWriter::reset() {
  clearTable();
  for (std::uint32_t b = 0; b < clear_; ++b) maxRun_[b] = 1;
  width_ = litWidth_ + 1;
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
  std::uint16_t* const table = tables_->table;
  std::uint16_t* const runCode = tables_->runCode;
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
    const std::uint32_t key = (literal << 12) | code;
    if (const std::uint32_t next = table[key]) {
      code = next;
      continue;
    }
    emit(code);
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
      if (runLen_[code] != 0 && runByte_[code] == literal) {
        const std::uint16_t n = runLen_[code] + 1;  // a run one longer than any before
        runLen_[hi] = n;
        runByte_[hi] = static_cast<std::uint8_t>(literal);
        runCode[std::uint32_t{n} << 8 | literal] = static_cast<std::uint16_t>(hi);
        maxRun_[literal] = n;
      } else {
        runLen_[hi] = 0;
      }
    }
    code = literal;
    // The match restarts at one byte. If a run of it follows, the byte-by-byte walk would step
    // through the codes for longer and longer runs until the dictionary has no longer one;
    // counting the run gets there at once.
    if (const std::size_t longest = maxRun_[literal]; longest > 1 && p != end && *p == literal) {
      const std::size_t n = countRun(p, std::min<std::size_t>(longest - 1, end - p), literal);
      p += n;
      code = runCode[(n + 1) << 8 | literal];
    }
    if (static_cast<std::size_t>(out - outBase) >= kOutChunk) {
      // The destructor must see which codes are in the table even if the writer fails or throws.
      width_ = width, hi_ = hi, overflow_ = overflow;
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
    // The code the next byte would have made is counted, as the decoder counts it, but never
    // entered: hi_ keeps naming the last entry so that the table is cleaned up right.
    const std::uint32_t next = hi_ + 1;
    if (next == overflow_) {
      ++width_;
      overflow_ <<= 1;
    }
    if (next == kMaxCode) {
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
