#include "url/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>

#include "url/percent.h"

namespace hlasivo::url {
namespace {

bool isAsciiAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(int c) { return c >= '0' && c <= '9'; }
bool isAsciiHex(int c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiAlnum(int c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hexDigit(int c) {
  if (isAsciiDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLower(c);
  return out;
}

bool startsWithCi(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (toLower(s[i]) != prefix[i]) return false;
  return true;
}

// ---- Percent-encode sets ----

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
bool inPathSet(unsigned char c) { return inQuerySet(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
// URL: userinfo percent-encode set.
bool inUserinfoSet(unsigned char c) {
  return inPathSet(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}
bool inComponentSet(unsigned char c) { return inUserinfoSet(c) || (c >= '$' && c <= '&') || c == '+' || c == ','; }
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

void appendEncoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (inSet(c, set)) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// ---- Hosts ----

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

// IDNA processing with the options browsers use for URLs: UTS #46 non-transitional,
// CheckBidi and CheckJoiners on, STD3 rules, hyphen checks and DNS lengths off.
class Uts46 {
 public:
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
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;

  std::optional<std::string> toAscii(const std::string& domain) const {
    if (!idna_ || domain.size() > 0x7FFFFFF) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t n = uidna_nameToASCII_UTF8(idna_, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n) + 1, '\0');
        continue;
      }
      if (U_FAILURE(status)) return std::nullopt;
      constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
      if ((info.errors & ~kIgnored) != 0) return std::nullopt;
      out.resize(static_cast<size_t>(n));
      return out;
    }
    return std::nullopt;
  }

 private:
  UIDNA* idna_ = nullptr;
};

const Uts46& uts46() {
  static const Uts46 instance;
  return instance;
}

// URL: domain to ASCII.
std::optional<std::string> domainToAscii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  if (ascii) {
    size_t start = 0;
    while (start <= domain.size()) {
      if (startsWithCi(std::string_view(domain).substr(start), "xn--")) punycode = true;
      const size_t dot = domain.find('.', start);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  std::string result;
  if (ascii && !punycode) {
    result = asciiLower(domain);
  } else {
    auto converted = uts46().toAscii(domain);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  if (result.empty()) return std::nullopt;
  for (char c : result)
    if (isForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

// The IPv4 number parser; values beyond 2^40 saturate (they fail every later check).
std::optional<uint64_t> parseIpv4Number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  uint64_t value = 0;
  constexpr uint64_t kCap = uint64_t{1} << 40;
  for (char ch : input) {
    int d;
    if (radix == 16) {
      if (!isAsciiHex(ch)) return std::nullopt;
      d = hexDigit(ch);
    } else if (radix == 10) {
      if (!isAsciiDigit(ch)) return std::nullopt;
      d = ch - '0';
    } else {
      if (ch < '0' || ch > '7') return std::nullopt;
      d = ch - '0';
    }
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
    if (value > kCap) value = kCap;
  }
  return value;
}

std::vector<std::string_view> splitOn(std::string_view s, char sep) {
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

// URL: ends in a number checker.
bool endsInNumber(std::string_view input) {
  auto parts = splitOn(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return isAsciiDigit(c); })) return true;
  return parseIpv4Number(last).has_value();
}

// URL: IPv4 parser.
Result<Host> parseIpv4(std::string_view input) {
  auto parts = splitOn(input, '.');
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
  uint64_t limit = 1;
  for (size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return makeError("IPv4 address out of range");
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int i = 3; i >= 0; --i) {
    text += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) text += '.';
  }
  return Host{HostKind::IPv4, text};
}

// URL: IPv6 parser.
Result<Host> parseIpv6(std::string_view input) {
  std::array<uint16_t, 8> address{};
  int pieceIndex = 0;
  int compress = -1;
  size_t p = 0;
  const auto at = [&](size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  const auto fail = [] { return makeError("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++pieceIndex;
  }
  while (at(p) != -1) {
    if (pieceIndex == 8) return fail();
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && isAsciiHex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hexDigit(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= static_cast<size_t>(length);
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
        address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return fail();
    } else if (at(p) != -1) {
      return fail();
    }
    address[pieceIndex] = static_cast<uint16_t>(value);
    ++pieceIndex;
  }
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

  // Serialise: the first longest run of two or more zero pieces becomes "::".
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
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compressAt == i) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    do {
      piece.insert(piece.begin(), kHex[v & 0xF]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return Host{HostKind::IPv6, out};
}

// URL: opaque-host parser.
Result<Host> parseOpaqueHost(std::string_view input) {
  for (char c : input)
    if (isForbiddenHostCodePoint(static_cast<unsigned char>(c))) return makeError("forbidden character in host");
  if (input.empty()) return Host{HostKind::Empty, ""};
  return Host{HostKind::Opaque, percentEncode(input, EncodeSet::C0Control)};
}

// ---- Input preprocessing ----

std::string removeTabsAndNewlines(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// URL: Windows drive letter.
bool isWindowsDriveLetter(std::string_view s) {
  return s.size() == 2 && isAsciiAlpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool isNormalizedWindowsDriveLetter(std::string_view s) { return s.size() == 2 && isAsciiAlpha(s[0]) && s[1] == ':'; }
// URL: single-dot URL path segment.
bool isSingleDot(std::string_view s) { return s == "." || (s.size() == 3 && startsWithCi(s, "%2e")); }
// URL: double-dot URL path segment.
bool isDoubleDot(std::string_view s) {
  const std::string lower = asciiLower(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

}  // namespace

// URL: UTF-8 percent-encode a string using a percent-encode set.
std::string percentEncode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) appendEncoded(out, static_cast<unsigned char>(c), set);
  return out;
}

// URL: special scheme.
bool isSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// URL: default port.
std::optional<uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// URL: host parser.
Result<Host> parseHost(std::string_view input, bool isOpaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return makeError("unclosed IPv6 address");
    return parseIpv6(input.substr(1, input.size() - 2));
  }
  if (isOpaque) return parseOpaqueHost(input);
  if (input.empty()) return makeError("empty host");
  const std::string domain = utf8Lossy(percentDecodeBytes(input));
  auto ascii = domainToAscii(domain);
  if (!ascii) return makeError("invalid domain name");
  if (endsInNumber(*ascii)) return parseIpv4(*ascii);
  return Host{HostKind::Domain, std::move(*ascii)};
}

// ---- The basic URL parser ----

enum class State {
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

class Parser {
 public:
  Parser(Url& url, std::string input, State state, bool stateOverride)
      : url_(url),
        in_(std::move(input)),
        state_(state),
        override_(stateOverride),
        special_(isSpecialScheme(url.scheme_)) {}

  Status run();

 private:
  static constexpr int kEof = -1;
  int at(ptrdiff_t i) const {
    return (i >= 0 && static_cast<size_t>(i) < in_.size()) ? static_cast<unsigned char>(in_[static_cast<size_t>(i)])
                                                           : kEof;
  }
  std::string_view remaining() const {
    const size_t from = static_cast<size_t>(ptr_ + 1);
    return from <= in_.size() ? std::string_view(in_).substr(from) : std::string_view();
  }
  bool special() const { return special_; }
  // URL: shorten a URL's path.
  void shortenPath() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && isNormalizedWindowsDriveLetter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  static Status fail(const char* why) { return makeError(why); }

  Url& url_;
  std::string in_;
  State state_;
  bool override_;
  bool special_;
  ptrdiff_t ptr_ = 0;
  std::string buffer_;
  bool atSignSeen_ = false, insideBrackets_ = false, passwordTokenSeen_ = false;
};

// URL: basic URL parser.
Status Parser::run() {
  for (;;) {
    const int c = at(ptr_);
    switch (state_) {
      case State::SchemeStart:
        if (isAsciiAlpha(c)) {
          buffer_.push_back(toLower(static_cast<char>(c)));
          state_ = State::Scheme;
        } else {
          return fail("missing scheme");
        }
        break;

      case State::Scheme:
        if (isAsciiAlnum(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(toLower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          buffer_.clear();
          special_ = isSpecialScheme(url_.scheme_);
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state_ = State::PathOrAuthority;
            ++ptr_;
          } else {
            url_.opaquePath_ = std::string();
            state_ = State::OpaquePath;
          }
        } else {
          return fail("missing scheme");
        }
        break;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && !remaining().empty() && remaining().front() == '/')
          ++ptr_;
        else
          --ptr_;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --ptr_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --ptr_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (atSignSeen_) buffer_ = "%40" + buffer_;
          atSignSeen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !passwordTokenSeen_) {
              passwordTokenSeen_ = true;
              continue;
            }
            appendEncoded(passwordTokenSeen_ ? url_.password_ : url_.username_, static_cast<unsigned char>(b),
                          EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (atSignSeen_ && buffer_.empty()) return fail("missing host after credentials");
          ptr_ -= static_cast<ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        if (c == ':' && !insideBrackets_) {
          if (buffer_.empty()) return fail("missing host");
          auto host = parseHost(buffer_, !special());
          if (!host) return host.error();
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --ptr_;
          if (special() && buffer_.empty()) return fail("missing host");
          auto host = parseHost(buffer_, !special());
          if (!host) return host.error();
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') insideBrackets_ = true;
          if (c == ']') insideBrackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (isAsciiDigit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return fail("port out of range");
            }
            if (defaultPort(url_.scheme_) == port)
              url_.port_.reset();
            else
              url_.port_ = static_cast<uint16_t>(port);
            buffer_.clear();
          }
          state_ = State::PathStart;
          --ptr_;
        } else {
          return fail("invalid port");
        }
        break;

      case State::File:
        url_.scheme_ = "file";
        special_ = true;
        url_.host_ = Host{HostKind::Empty, ""};
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else {
          state_ = State::Path;
          --ptr_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          state_ = State::Path;
          --ptr_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --ptr_;
          if (isWindowsDriveLetter(buffer_)) {
            state_ = State::Path;  // the buffer is kept and becomes the first path segment
          } else if (buffer_.empty()) {
            url_.host_ = Host{HostKind::Empty, ""};
            state_ = State::PathStart;
          } else {
            auto host = parseHost(buffer_, false);
            if (!host) return host.error();
            if (host->serialized == "localhost") *host = Host{HostKind::Empty, ""};
            url_.host_ = std::move(*host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --ptr_;
        } else if (!override_ && c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!override_ && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --ptr_;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
          if (isDoubleDot(buffer_)) {
            shortenPath();
            if (!slash) url_.path_.emplace_back();
          } else if (isSingleDot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!isSingleDot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && isWindowsDriveLetter(buffer_)) buffer_[1] = ':';
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::Query;
          }
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          appendEncoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          appendEncoded(*url_.opaquePath_, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if ((!override_ && c == '#') || c == kEof) {
          url_.query_->append(percentEncode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query));
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::Fragment:
        if (c != kEof) appendEncoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    if (ptr_ >= static_cast<ptrdiff_t>(in_.size())) break;
    ++ptr_;
  }
  return {};
}

Result<Url> Url::parse(std::string_view raw) {
  std::string input = utf8Lossy(raw);
  size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = removeTabsAndNewlines(std::string_view(input).substr(begin, end - begin));

  Url url;
  Parser parser(url, std::move(input), State::SchemeStart, false);
  if (auto status = parser.run(); !status) return makeError("invalid URL: " + status.error().message);
  url.serialize();
  return url;
}

// URL: URL serializer.
void Url::serialize() {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (hasCredentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += host_->serialized;
    if (port_) out += ":" + std::to_string(*port_);
  }
  if (!host_ && !opaquePath_ && path_.size() > 1 && path_[0].empty()) out += "/.";
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  href_ = std::move(out);
}

std::string Url::host() const {
  if (!host_) return "";
  return port_ ? host_->serialized + ":" + std::to_string(*port_) : host_->serialized;
}

std::string Url::hostname() const { return host_ ? host_->serialized : ""; }

std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }

// URL: URL path serializer.
std::string Url::pathname() const {
  if (opaquePath_) return *opaquePath_;
  std::string out;
  for (const auto& segment : path_) out += "/" + segment;
  return out;
}

std::string Url::search() const { return (query_ && !query_->empty()) ? "?" + *query_ : ""; }

std::string Url::hash() const { return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : ""; }

// URL: origin (serialized).
std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
    return scheme_ + "://" + host();
  return "null";
}

// ---- Canonical forms for URL patterns ----

// URL Pattern: canonicalize a hostname.
Result<std::string> canonicalHostname(std::string_view input) {
  if (input.empty()) return std::string();
  for (char c : input) {
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
      case ' ':
      case '#':
      case '%':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '@':
      case '[':
      case ']':
      case '^':
      case '\\':
      case '|': return makeError("invalid hostname");
      default: break;
    }
  }
  auto host = parseHost(input, false);
  if (!host) return host.error();
  return host->serialized;
}

// URL Pattern: canonicalize a pathname.
std::string canonicalPathname(std::string_view input) {
  if (input.empty()) return std::string();
  Url dummy;
  dummy.scheme_ = "https";
  dummy.host_ = Host{HostKind::Domain, "dummy.invalid"};
  Parser parser(dummy, removeTabsAndNewlines(input), State::PathStart, true);
  (void)parser.run();  // the path states cannot fail
  return dummy.pathname();
}

// URL Pattern: canonicalize an opaque pathname.
std::string canonicalOpaquePathname(std::string_view input) {
  if (input.empty()) return std::string();
  auto parsed = Url::parse("data:" + std::string(input));
  if (parsed) return parsed->pathname();
  return percentEncode(removeTabsAndNewlines(input), EncodeSet::C0Control);
}

// URL Pattern: canonicalize a search.
std::string canonicalSearch(std::string_view input) {
  return percentEncode(removeTabsAndNewlines(input), EncodeSet::SpecialQuery);
}

// URL Pattern: canonicalize a hash.
std::string canonicalHash(std::string_view input) {
  return percentEncode(removeTabsAndNewlines(input), EncodeSet::Fragment);
}

}  // namespace hlasivo::url
