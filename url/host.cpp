// URL: hosts. The host parser, domain to ASCII (UTS #46 through ICU), the IPv4 and IPv6
// parsers and serialisers, and opaque hosts.
#include <unicode/uidna.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "url/percent.h"
#include "url/url_internal.h"

namespace hlasivo::url {

namespace detail {
namespace {

// IDNA processing with the options browsers use for URLs: UTS #46 non-transitional,
// CheckBidi and CheckJoiners on, STD3 rules, hyphen checks and DNS lengths off.
class Uts46 {
 public:
  // If ICU cannot open the processor, the handle stays null and toAscii then refuses every domain
  // it is given, so the failure shows up as an invalid domain name and not at construction.
  Uts46() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Uts46() {
    if (idna_) uidna_close(idna_);
  }
  // The object owns its ICU handle; a copy would close the same handle a second time.
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;

  std::optional<std::string> toAscii(const std::string& domain) const {
    // The size cap keeps the int32_t casts below in range: 0x7FFFFFF * 4 + 64 is 536870972, still
    // under 2^31.
    if (!idna_ || domain.size() > 0x7FFFFFF) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t n = uidna_nameToASCII_UTF8(idna_, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &status);
      // On overflow ICU returns the length it needs, so the second attempt runs with a buffer of
      // that size plus one. A second overflow ends the loop and counts as failure.
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n) + 1, '\0');
        continue;
      }
      if (U_FAILURE(status)) return std::nullopt;
      // These error bits are tolerated, so empty labels, overlong names and odd hyphens pass. Any
      // other bit, such as a bad Punycode label or a Bidi violation, rejects the domain.
      constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
      if ((info.errors & ~kIgnored) != 0) return std::nullopt;
      // Drops the zero padding after the written text; domainToAscii would otherwise refuse the
      // result, since NUL is a forbidden code point.
      out.resize(static_cast<size_t>(n));
      return out;
    }
    return std::nullopt;
  }

 private:
  UIDNA* idna_ = nullptr;
};

// One instance is opened on first use and shared by all later calls; initialisation of a
// function-local static is thread-safe.
const Uts46& uts46() {
  static const Uts46 instance;
  return instance;
}

// URL: IPv4 number parser; values beyond 2^40 saturate (they fail every later check).
std::optional<uint64_t> parseIpv4Number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1F" is 31, "017" is 15, and "08" fails as octal. A lone "0" is
  // too short for either prefix and is read as decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached only for a bare "0x", which counts as zero, unlike the empty part refused above.
  if (input.empty()) return 0;
  uint64_t value = 0;
  constexpr uint64_t kCap = uint64_t{1} << 40;
  for (char ch : input) {
    int d;
    if (radix == 16) {
      if (!isAsciiHexDigit(ch)) return std::nullopt;
      d = hexDigitValue(ch);
    } else if (radix == 10) {
      if (!isAsciiDigit(ch)) return std::nullopt;
      d = ch - '0';
    } else {
      if (ch < '0' || ch > '7') return std::nullopt;
      d = ch - '0';
    }
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    // Clamping after each digit keeps the next multiplication within 64 bits (2^40 * 16 + 15 at
    // most) however long the part is, while the remaining digits are still checked.
    if (value > kCap) value = kCap;
  }
  return value;
}

// Infra: strictly split a string on a code point.
std::vector<std::string_view> strictlySplit(std::string_view s, char sep) {
  // There is always at least one part, so callers may use back() directly. Empty parts are kept:
  // "1." gives "1" and "". The views point into the caller's text.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace

// URL: forbidden host code point.
bool isForbiddenHostCodePoint(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// URL: forbidden domain code point.
bool isForbiddenDomainCodePoint(unsigned char c) {
  return isForbiddenHostCodePoint(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// URL: domain to ASCII.
std::optional<std::string> domainToAscii(const std::string& domain) {
  // Plain ASCII needs only lowercasing, but a label starting with "xn--" must go through ICU to
  // have its Punycode validated.
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  if (ascii) {
    size_t start = 0;
    // The bound is inclusive because after a trailing dot start equals the size, where substr
    // still yields an empty view.
    while (start <= domain.size()) {
      if (startsWithAsciiCaseInsensitive(std::string_view(domain).substr(start), "xn--")) punycode = true;
      const size_t dot = domain.find('.', start);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  std::string result;
  if (ascii && !punycode) {
    result = asciiLowercase(domain);
  } else {
    auto converted = uts46().toAscii(domain);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  // The check runs on the converted text because IDNA mapping can itself produce forbidden
  // characters: U+2100 becomes "a/c".
  for (char c : result)
    if (isForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

// URL: ends in a number checker.
bool endsInNumber(std::string_view input) {
  auto parts = strictlySplit(input, '.');
  // One trailing dot is ignored, so "1.2.3.4." still ends in a number, while "1.." leaves an empty
  // last part and does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All digits is enough even when the number is invalid: "09" fails as octal but still counts, so
  // parseHost rejects the host instead of treating it as a domain. The number parser then catches
  // forms such as "0x1f".
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return isAsciiDigit(c); })) return true;
  return parseIpv4Number(last).has_value();
}

// URL: IPv4 parser.
Result<Ipv4Address> parseIpv4(std::string_view input) {
  auto parts = strictlySplit(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return makeError("IPv4 address with more than four parts");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parseIpv4Number(part);
    if (!n) return makeError("invalid IPv4 address part");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return makeError("IPv4 address part out of range");
  // The last part fills all the bytes the earlier ones leave, so n parts allow a last value below
  // 256^(5 - n). "127.1" has the limit 256^3 and gives 127 * 2^24 + 1, which is 127.0.0.1.
  uint64_t limit = 1;
  for (size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return makeError("IPv4 address out of range");
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<Ipv4Address>(ipv4);
}

// URL: IPv4 serializer.
std::string serializeIpv4(Ipv4Address address) {
  std::string text;
  for (int i = 3; i >= 0; --i) {
    text += std::to_string((address >> (8 * i)) & 0xFF);
    if (i) text += '.';
  }
  return text;
}

// URL: IPv6 parser.
Result<Ipv6Address> parseIpv6(std::string_view input) {
  // Pieces must start at zero: "::" leaves its gap untouched, and the dotted-decimal part
  // accumulates into them.
  Ipv6Address address{};
  int pieceIndex = 0;
  // Index of the piece just after "::", or -1 while none has been seen.
  int compress = -1;
  size_t p = 0;
  // Reading past the end yields -1, so the lookahead below needs no bounds checks of its own.
  const auto at = [&](size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  const auto fail = [] { return makeError("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++pieceIndex;
  }
  while (at(p) != -1) {
    if (pieceIndex == 8) return fail();
    // The separator after a piece is already consumed, so a colon here is the second one of "::",
    // which may occur once.
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && isAsciiHexDigit(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hexDigitValue(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      // The digits just read as hexadecimal are really the first decimal number, so step back and
      // read them again.
      p -= static_cast<size_t>(length);
      // The dotted form fills two pieces, so it can start at index 6 at the latest.
      if (pieceIndex > 6) return fail();
      int numbersSeen = 0;
      while (at(p) != -1) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4)
            ++p;
          else
            return fail();
        }
        if (!isAsciiDigit(at(p))) return fail();
        while (isAsciiDigit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4Piece == -1)
            ipv4Piece = number;
          else if (ipv4Piece == 0)
            return fail();
          else
            ipv4Piece = ipv4Piece * 10 + number;
          if (ipv4Piece > 255) return fail();
          ++p;
        }
        // Two numbers share a piece: 192 then 0 gives 192 * 256 + 0 = 0xC000, and the index
        // advances after the second and fourth.
        address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon is an error; "1::" passes because another colon follows.
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[pieceIndex] = static_cast<uint16_t>(value);
    ++pieceIndex;
  }
  // Moves the pieces read after "::" to the end. For "1::2", compress is 2 and pieceIndex 3, so
  // one swap exchanges pieces 2 and 7, leaving zeros between. Without "::" exactly eight pieces
  // are required.
  if (compress != -1) {
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return fail();
  }
  return address;
}

// URL: IPv6 serializer. The first longest run of two or more zero pieces becomes "::".
std::string serializeIpv6(const Ipv6Address& address) {
  // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparison below
  // lets the first of equal runs win.
  int compressAt = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > bestLength) {
      bestLength = j - i;
      compressAt = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compressAt == i) {
      // The preceding piece has already written its colon, so one more completes "::"; at the
      // start both are needed.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    // The body runs at least once so that a zero piece prints "0"; leading zeros are never
    // written.
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

// URL: opaque-host parser.
Result<Host> parseOpaqueHost(std::string_view input) {
  for (char c : input)
    if (isForbiddenHostCodePoint(static_cast<unsigned char>(c))) return makeError("forbidden character in host");
  if (input.empty()) return Host{HostKind::Empty, ""};
  // "%" is neither forbidden here nor in the C0 control set, so existing escapes stay as written.
  return Host{HostKind::Opaque, percentEncode(input, EncodeSet::C0Control)};
}

}  // namespace detail

// URL: host parser, with the host serializer's text kept in the record.
Result<Host> parseHost(std::string_view input, bool isOpaque) {
  // Brackets are handled before the opaque case, so IPv6 addresses are parsed alike for both kinds
  // of URL.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return makeError("unclosed IPv6 address");
    auto address = detail::parseIpv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return Host{HostKind::IPv6, "[" + detail::serializeIpv6(*address) + "]"};
  }
  if (isOpaque) return detail::parseOpaqueHost(input);
  if (input.empty()) return makeError("empty host");
  // Decoding comes before every domain check, so an escaped character is judged like a literal
  // one.
  const std::string domain = utf8Lossy(percentDecodeBytes(input));
  auto ascii = detail::domainToAscii(domain);
  if (!ascii) return makeError("invalid domain name");
  // Once the name ends in a number there is no falling back to a domain: "foo.1" is an error.
  if (detail::endsInNumber(*ascii)) {
    auto address = detail::parseIpv4(*ascii);
    if (!address) return address.error();
    return Host{HostKind::IPv4, detail::serializeIpv4(*address)};
  }
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace hlasivo::url
