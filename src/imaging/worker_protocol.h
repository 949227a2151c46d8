#pragma once
// What the proxy and the image worker (src/worker, a process of its own) say to each other over
// a pair of pipes: one request, then one reply, as often as the worker lives. Both ends are
// built from the same sources for the same machine, so fields travel in the machine's own byte
// order.
//
//   request: header (kRequestHeaderSize bytes, packRequest), then `length` bytes of the file
//   reply:   header (kReplyHeaderSize bytes, packReply), then either width * height * 4 bytes of
//            straight-alpha RGBA rows (ReplyStatus::pixels) or `a` bytes of the decoder's error
//            text (ReplyStatus::refused)

#include <array>
#include <cstdint>
#include <optional>

namespace rvl::imaging {

// The kinds of file a worker can turn into pixels. The proxy sends only SVG today; the raster
// formats are there so that moving a decoder out of the proxy is one line where it chooses.
enum class WorkerFormat : std::uint8_t { svg = 1, gif = 2, png = 3, jpeg = 4, webp = 5 };

struct WorkerRequest {
  WorkerFormat format = WorkerFormat::svg;
  std::int64_t maxSize = -1;     // SVG: the square to draw within (negative: its own size)
  std::uint64_t maxPixels = 0;   // the most pixels the answer may have
  std::uint64_t length = 0;      // bytes of the file that follow
};

// The largest file a request may carry: more than any download the proxy accepts (32 MiB).
inline constexpr std::uint64_t kMostRequestBytes = 64ull << 20;
// The longest error text a reply may carry.
inline constexpr std::uint32_t kMostErrorBytes = 4096;

inline constexpr std::size_t kRequestHeaderSize = 4 + 1 + 8 + 8 + 8;
std::array<std::uint8_t, kRequestHeaderSize> packRequest(const WorkerRequest& request);
// Nothing when the bytes are not a request header: wrong magic, unknown format, or a length
// above kMostRequestBytes.
std::optional<WorkerRequest> unpackRequest(const std::array<std::uint8_t, kRequestHeaderSize>& bytes);

enum class ReplyStatus : std::uint8_t { pixels = 0, refused = 1 };

// pixels: a = width, b = height. refused: a = length of the error text, b = 0.
struct WorkerReply {
  ReplyStatus status = ReplyStatus::pixels;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

inline constexpr std::size_t kReplyHeaderSize = 1 + 4 + 4;
std::array<std::uint8_t, kReplyHeaderSize> packReply(const WorkerReply& reply);
// Nothing when the status byte is not one of the two.
std::optional<WorkerReply> unpackReply(const std::array<std::uint8_t, kReplyHeaderSize>& bytes);

}  // namespace rvl::imaging
