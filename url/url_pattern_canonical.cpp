// URL Pattern: the canonical forms of a pattern's fixed text, component by component. The
// public forms (url/url.h) are what the URL Standard's parser leaves of the text on a dummy
// URL; the encoding callbacks that compiling a component uses ("canonicalize a protocol" to
// "canonicalize a hash") build on them and say which text failed.
#include <algorithm>

#include "url/url_internal.h"
#include "url/url_pattern_internal.h"

namespace hlasivo::url {

// The hostname of a dummy https URL whose host is `input`. As the polyfill does, text with a
// code point the URL Standard forbids in hosts (U+0000 aside) or a "%" fails first.
Result<std::string> canonicalHostname(std::string_view input) {
  if (input.empty()) return std::string();
  for (char c : input)
    if ((c != '\0' && detail::isForbiddenHostCodePoint(static_cast<unsigned char>(c))) || c == '%')
      return makeError("invalid hostname");
  auto host = parseHost(input, false);
  if (!host) return host.error();
  return host->serialized;
}

// The pathname of a dummy https URL after the basic URL parser ran on `input` from the path
// start state, with that state as the state override.
std::string canonicalPathname(std::string_view input) {
  if (input.empty()) return std::string();
  Url dummy;
  dummy.scheme_ = "https";
  dummy.host_ = Host{HostKind::Domain, "dummy.invalid"};
  (void)detail::basicUrlParse(detail::removeTabsAndNewlines(input), dummy,
                              detail::ParserState::PathStart);  // the path states cannot fail
  return dummy.pathname();
}

// The opaque path of a dummy "data:" URL whose path is `input`.
std::string canonicalOpaquePathname(std::string_view input) {
  if (input.empty()) return std::string();
  auto parsed = Url::parse("data:" + std::string(input));
  if (parsed) return parsed->pathname();
  return percentEncode(detail::removeTabsAndNewlines(input), EncodeSet::C0Control);
}

// The query of a dummy special URL after its search is set to `input`.
std::string canonicalSearch(std::string_view input) {
  return percentEncode(detail::removeTabsAndNewlines(input), EncodeSet::SpecialQuery);
}

// The fragment of a dummy URL after its hash is set to `input`.
std::string canonicalHash(std::string_view input) {
  return percentEncode(detail::removeTabsAndNewlines(input), EncodeSet::Fragment);
}

namespace detail {

// URL Pattern: canonicalize a protocol.
Result<std::string> canonicalizeProtocol(std::string_view v) {
  std::string out;
  for (char c : v) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
    if (!ok) return makeError("invalid protocol '" + std::string(v) + "'");
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// URL Pattern: canonicalize a username.
Result<std::string> canonicalizeUsername(std::string_view v) { return percentEncode(v, EncodeSet::Userinfo); }
// URL Pattern: canonicalize a password.
Result<std::string> canonicalizePassword(std::string_view v) { return percentEncode(v, EncodeSet::Userinfo); }
// URL Pattern: canonicalize a hostname.
Result<std::string> canonicalizeHostname(std::string_view v) {
  auto r = canonicalHostname(v);
  if (!r) return makeError("invalid hostname '" + std::string(v) + "'");
  return r;
}
// URL Pattern: canonicalize an IPv6 hostname.
Result<std::string> canonicalizeIpv6Hostname(std::string_view v) {
  std::string out;
  for (char c : v) {
    const bool hex = isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return makeError("invalid IPv6 hostname '" + std::string(v) + "'");
    out.push_back((c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}
// URL Pattern: canonicalize a port.
Result<std::string> canonicalizePort(std::string_view v) {
  if (v.size() > 5 || !std::all_of(v.begin(), v.end(), isAsciiDigit) || std::stoul(std::string(v)) > 65535)
    return makeError("invalid port '" + std::string(v) + "'");
  return std::string(v);
}
// URL Pattern: canonicalize a pathname.
Result<std::string> canonicalizePathname(std::string_view v) {
  if (v.empty()) return std::string();
  if (v.front() == '/') return canonicalPathname(v);
  // A relative pathname goes behind a dummy "/-" segment that is cut off again. Dot segments
  // can take the dummy with them ("a/.." gives "/"), and then nothing is left.
  std::string path = canonicalPathname("/-" + std::string(v));
  return path.size() > 2 ? path.substr(2) : std::string();
}
// URL Pattern: canonicalize an opaque pathname.
Result<std::string> canonicalizeOpaquePathname(std::string_view v) { return canonicalOpaquePathname(v); }
// URL Pattern: canonicalize a search.
Result<std::string> canonicalizeSearch(std::string_view v) { return canonicalSearch(v); }
// URL Pattern: canonicalize a hash.
Result<std::string> canonicalizeHash(std::string_view v) { return canonicalHash(v); }

}  // namespace detail

}  // namespace hlasivo::url
