/*
 * Fills 16 bytes from the kernel's random source, marks them as a version-4 UUID and writes that
 * number in base 57.
 */
#include "util/short_id.h"

#include <sys/random.h>

#include <cerrno>

#include "util/log.h"

namespace rvl {

std::string shortIdFromUuid(const std::array<std::uint8_t, 16>& uuid) {
  unsigned __int128 n = 0;
  for (std::uint8_t b : uuid) n = (n << 8) | b;
  // 57^22 exceeds 2^128, so 22 digits hold any UUID; places the loop does not reach keep the zero
  // digit.
  std::string out(22, kShortIdAlphabet[0]);
  for (int i = 21; i >= 0 && n != 0; --i) {
    out[i] = kShortIdAlphabet[static_cast<int>(n % 57)];
    n /= 57;
  }
  return out;
}

std::string newShortId() {
  std::array<std::uint8_t, 16> uuid;
  std::size_t got = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked.
  while (got < uuid.size()) {
    ssize_t n = getrandom(uuid.data() + got, uuid.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RVL_FATAL("Unable to read the system's random source: errno {}", errno);
    }
    got += static_cast<std::size_t>(n);
  }
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return shortIdFromUuid(uuid);
}

}  // namespace rvl
