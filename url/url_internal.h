// The parts of the URL implementation its sources share: code points, percent-encoding
// (percent.cpp), hosts (host.cpp), the basic URL parser (url_parser.cpp), the URL record
// (url.cpp) and the canonical forms of URL patterns (url_pattern_canonical.cpp).
// Private to url/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ground/result.h"
#include "url/url.h"

namespace hlasivo::url::detail {

// ---- Code points (Infra) ----

inline bool isAsciiAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isAsciiHexDigit(int c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool isAsciiAlphanumeric(int c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
inline char toAsciiLowercase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The value of an ASCII hex digit.
inline int hexDigitValue(int c) { return isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

inline std::string asciiLowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toAsciiLowercase(c);
  return out;
}
// True when `s` begins with `lowerPrefix` (lower-case ASCII), ignoring ASCII case.
inline bool startsWithAsciiCaseInsensitive(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i)
    if (toAsciiLowercase(s[i]) != lowerPrefix[i]) return false;
  return true;
}

// ---- Percent-encoding ----

// Appends `c`, percent-encoded when `set` holds it.
void percentEncodeByte(std::string& out, unsigned char c, EncodeSet set);

// ---- Hosts ----

using Ipv4Address = uint32_t;
using Ipv6Address = std::array<uint16_t, 8>;

bool isForbiddenHostCodePoint(unsigned char c);
bool isForbiddenDomainCodePoint(unsigned char c);
// UTS #46 ToASCII with the URL Standard's options (nothing on failure); ASCII input without
// an "xn--" label is only lower-cased.
std::optional<std::string> domainToAscii(const std::string& domain);
bool endsInNumber(std::string_view input);
Result<Ipv4Address> parseIpv4(std::string_view input);
std::string serializeIpv4(Ipv4Address address);
Result<Ipv6Address> parseIpv6(std::string_view input);
std::string serializeIpv6(const Ipv6Address& address);  // without the brackets
Result<Host> parseOpaqueHost(std::string_view input);

// ---- The basic URL parser ----

// The parser's states that this implementation has (absolute URLs, no base URL).
enum class ParserState {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

// Removes every ASCII tab and newline.
std::string removeTabsAndNewlines(std::string_view input);

// Runs the basic URL parser on `input` into `url`: from the scheme start state, or, with a
// state override, from that state on the URL as it stands. `input` is already stripped of
// leading and trailing C0 controls and spaces, and of tabs and newlines.
Status basicUrlParse(std::string input, Url& url, std::optional<ParserState> stateOverride);

}  // namespace hlasivo::url::detail
