/*
 * Makes a random text key by passing 16 generated bytes through the base-85 encoder, and compares
 * two texts without stopping at the first difference.
 */
#include "bridge/invoke_key.h"

#include <array>

#include "host/shell.h"

namespace hlasivo {

std::string z85Encode(std::span<const uint8_t> bytes) {
  static constexpr char alphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t value = (uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) |
                     uint32_t(bytes[i + 3]);
    char block[5];
    // Remainders come lowest digit first, so the block fills from the back: bytes 0,0,0,86 give
    // 86, then digits 1 and 1, hence "00011".
    for (int j = 4; j >= 0; --j) {
      block[j] = alphabet[value % 85];
      value /= 85;
    }
    out.append(block, 5);
  }
  return out;
}

Result<std::string> makeInvokeKey(const Shell& shell) {
  std::array<uint8_t, 16> bytes{};
  // A generator failure returns here, so the zero-filled array is never encoded as a key.
  if (auto status = shell.os().randomBytes(bytes); !status) return status.error();
  return z85Encode(bytes);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  size_t length = a.size() > b.size() ? a.size() : b.size();
  // Starting at 1 for unequal sizes matters because the shorter text is padded with zeros below:
  // "a" and "a\0" would otherwise match.
  volatile unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference = difference | static_cast<unsigned char>(x ^ y);
  }
  return difference == 0;
}

}  // namespace hlasivo
