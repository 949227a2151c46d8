/*
 * Turns requests and replies into fixed-size byte headers and back. Each pack function writes its
 * fields one after another without padding, and the matching unpack function reads them in that
 * same order, so the two must change together along with the header size. Unpacking checks the
 * enum bytes before casting them.
 */
#include "imaging/worker_protocol.h"

#include <cstring>

namespace rvl::imaging {
namespace {

// Marks the start of every request, so that a worker fed anything else stops at once.
constexpr std::uint32_t kMagic = 0x77'4c'56'52;  // "RVLw"

// Copies bytes because fields may be unaligned: in a request, maxSize starts at offset 5. `at`
// moves past the field, and the array must have room for it.
template <class T, std::size_t N>
void put(std::array<std::uint8_t, N>& out, std::size_t& at, T value) {
  std::memcpy(out.data() + at, &value, sizeof value);
  at += sizeof value;
}

template <class T, std::size_t N>
T get(const std::array<std::uint8_t, N>& in, std::size_t& at) {
  T value;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

std::array<std::uint8_t, kRequestHeaderSize> packRequest(const WorkerRequest& request) {
  std::array<std::uint8_t, kRequestHeaderSize> out{};
  std::size_t at = 0;
  put(out, at, kMagic);
  put(out, at, static_cast<std::uint8_t>(request.format));
  put(out, at, request.maxSize);
  put(out, at, request.maxPixels);
  put(out, at, request.length);
  return out;
}

std::optional<WorkerRequest> unpackRequest(const std::array<std::uint8_t, kRequestHeaderSize>& bytes) {
  std::size_t at = 0;
  if (get<std::uint32_t>(bytes, at) != kMagic) return std::nullopt;
  const auto format = get<std::uint8_t>(bytes, at);
  // A range test, so it relies on svg and webp being the lowest and highest format values, with no
  // gaps between.
  if (format < static_cast<std::uint8_t>(WorkerFormat::svg) || format > static_cast<std::uint8_t>(WorkerFormat::webp))
    return std::nullopt;
  WorkerRequest request;
  request.format = static_cast<WorkerFormat>(format);
  request.maxSize = get<std::int64_t>(bytes, at);
  request.maxPixels = get<std::uint64_t>(bytes, at);
  request.length = get<std::uint64_t>(bytes, at);
  if (request.length > kMostRequestBytes) return std::nullopt;
  return request;
}

std::array<std::uint8_t, kReplyHeaderSize> packReply(const WorkerReply& reply) {
  std::array<std::uint8_t, kReplyHeaderSize> out{};
  std::size_t at = 0;
  put(out, at, static_cast<std::uint8_t>(reply.status));
  put(out, at, reply.a);
  put(out, at, reply.b);
  return out;
}

std::optional<WorkerReply> unpackReply(const std::array<std::uint8_t, kReplyHeaderSize>& bytes) {
  std::size_t at = 0;
  const auto status = get<std::uint8_t>(bytes, at);
  // The byte is unsigned and pixels is 0, so only the upper end needs testing. The meaning of `a`
  // and `b` is left to the caller, who must look at the status first.
  if (status > static_cast<std::uint8_t>(ReplyStatus::refused)) return std::nullopt;
  WorkerReply reply;
  reply.status = static_cast<ReplyStatus>(status);
  reply.a = get<std::uint32_t>(bytes, at);
  reply.b = get<std::uint32_t>(bytes, at);
  return reply;
}

}  // namespace rvl::imaging
