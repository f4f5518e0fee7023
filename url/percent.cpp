// URL: percent-encoded bytes. The percent-encode sets and percent-encoding, percent-decoding,
// and reading bytes as UTF-8.
#include "url/percent.h"

#include <cstdint>

#include "url/url_internal.h"

namespace hlasivo::url {
namespace {

// URL: C0 control percent-encode set.
bool inC0ControlSet(unsigned char c) { return c < 0x20 || c > 0x7E; }
// URL: fragment percent-encode set.
bool inFragmentSet(unsigned char c) {
  return inC0ControlSet(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// URL: query percent-encode set.
bool inQuerySet(unsigned char c) {
  return inC0ControlSet(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
// URL: special-query percent-encode set.
bool inSpecialQuerySet(unsigned char c) { return inQuerySet(c) || c == '\''; }
// URL: path percent-encode set.
bool inPathSet(unsigned char c) { return inQuerySet(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
// URL: userinfo percent-encode set.
bool inUserinfoSet(unsigned char c) {
  return inPathSet(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}
// URL: component percent-encode set.
bool inComponentSet(unsigned char c) { return inUserinfoSet(c) || (c >= '$' && c <= '&') || c == '+' || c == ','; }
// URL: application/x-www-form-urlencoded percent-encode set.
bool inFormSet(unsigned char c) { return inComponentSet(c) || c == '!' || (c >= '\'' && c <= ')') || c == '~'; }

bool inSet(unsigned char c, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control: return inC0ControlSet(c);
    case EncodeSet::Fragment: return inFragmentSet(c);
    case EncodeSet::Query: return inQuerySet(c);
    case EncodeSet::SpecialQuery: return inSpecialQuerySet(c);
    case EncodeSet::Path: return inPathSet(c);
    case EncodeSet::Userinfo: return inUserinfoSet(c);
    case EncodeSet::Component: return inComponentSet(c);
    case EncodeSet::FormUrlencoded: return inFormSet(c);
  }
  return true;
}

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

// URL: percent-encode a byte (when the set holds it).
void detail::percentEncodeByte(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (inSet(c, set)) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// URL: UTF-8 percent-encode a string using a percent-encode set.
std::string percentEncode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) detail::percentEncodeByte(out, static_cast<unsigned char>(c), set);
  return out;
}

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
