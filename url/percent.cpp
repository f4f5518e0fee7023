#include "url/percent.h"

#include <cstdint>

namespace hlasivo::url {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the bytes there are
// not the start of one. When 0, *consumed receives the length of the maximal invalid
// subsequence (at least 1) that one replacement character stands for.
size_t validSequenceAt(std::string_view bytes, size_t i, size_t* consumed) {
  const auto b0 = static_cast<uint8_t>(bytes[i]);
  size_t needed = 0;
  uint8_t lower = 0x80, upper = 0xBF;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    *consumed = 1;
    return 0;
  }
  size_t j = 1;
  for (; j <= needed; ++j) {
    if (i + j >= bytes.size()) break;
    const auto b = static_cast<uint8_t>(bytes[i + j]);
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  if (j == needed + 1) return needed + 1;
  *consumed = j;  // the lead byte and the continuation bytes that were still acceptable
  return 0;
}

}  // namespace

std::optional<char32_t> decodeUtf8At(std::string_view bytes, size_t& i) {
  size_t consumed = 0;
  const size_t length = validSequenceAt(bytes, i, &consumed);
  if (length == 0) return std::nullopt;
  static constexpr unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t value = static_cast<unsigned char>(bytes[i]) & leadMask[length];
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
  i += length;
  return value;
}

std::string percentDecodeBytes(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hexValue(input[i + 1]);
      const int lo = hexValue(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

std::string utf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t consumed = 0;
    const size_t n = validSequenceAt(bytes, i, &consumed);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += consumed;
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t consumed = 0;
    const size_t n = validSequenceAt(bytes, i, &consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string percentDecode(std::string_view input) {
  std::string bytes = percentDecodeBytes(input);
  // ASCII is valid UTF-8 as it stands (a command's name, for one).
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return utf8Lossy(bytes);
  return bytes;
}

}  // namespace hlasivo::url
