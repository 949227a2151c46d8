/*
 * Hashes the bytes with OpenSSL's one-shot SHA256 and spells the digest with the high half of a
 * byte first: 0x0A becomes "0a".
 */
#include "util/sha256.h"

#include <openssl/sha.h>

namespace rvl {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace rvl
