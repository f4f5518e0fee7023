// Percent-decoding and lenient UTF-8 reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hlasivo::url {

// "%XX" (two hexadecimal digits, either case) becomes the byte 0xXX; a "%" that is not
// followed by two hexadecimal digits is kept as it is. The result is raw bytes.
std::string percentDecodeBytes(std::string_view input);

// Reads bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD (the
// decoder of the Encoding Standard). Valid input comes back unchanged.
std::string utf8Lossy(std::string_view bytes);

// percentDecodeBytes followed by utf8Lossy: the decoded text as valid UTF-8.
std::string percentDecode(std::string_view input);

// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// The Unicode scalar value of the UTF-8 sequence at `i`, advancing `i` past it; nothing
// (and `i` unchanged) when the sequence there is not valid.
std::optional<char32_t> decodeUtf8At(std::string_view bytes, size_t& i);

}  // namespace hlasivo::url
