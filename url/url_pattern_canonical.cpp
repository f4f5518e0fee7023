// URL Pattern: the canonical forms of a pattern's fixed text, component by component. The
// public forms (url/url.h) are what the URL Standard's parser leaves of the text on a dummy
// URL; the encoding callbacks that compiling a component uses ("canonicalize a protocol" to
// "canonicalize a hash") build on them and say which text failed.
#include <algorithm>

#include "url/url_internal.h"
#include "url/url_pattern_internal.h"

namespace hlasivo::url {

// The hostname of a dummy https URL after its host setter ran with `input`: tabs and newlines
// go, the text is cut where a path, query or fragment would begin ("/", "\", "?", "#"), and a
// ":" before the cut (outside brackets) is a port, which a hostname may not hold. As the
// polyfill does, what is left fails when it holds a code point the URL Standard forbids in
// hosts (U+0000 aside) or a "%".
Result<std::string> canonicalHostname(std::string_view input) {
  if (input.empty()) return std::string();
  const std::string text = detail::removeTabsAndNewlines(input);
  std::string_view host = text;
  bool insideBrackets = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' || c == '\\' || c == '?' || c == '#') {
      host = host.substr(0, i);
      break;
    }
    if (c == ':' && !insideBrackets) return makeError("a hostname holds no port");
    if (c == '[') insideBrackets = true;
    if (c == ']') insideBrackets = false;
  }
  if (host.empty()) return makeError("missing host");
  for (char c : host)
    if ((c != '\0' && detail::isForbiddenHostCodePoint(static_cast<unsigned char>(c))) || c == '%')
      return makeError("invalid hostname");
  auto parsed = parseHost(host, false);
  if (!parsed) return parsed.error();
  return parsed->serialized;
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
// URL Pattern: canonicalize a port. As the port setter does, tabs and newlines go and the
// port ends at the first character that is not a digit ("80 " is port 80); at least one digit
// must come first. The digits are kept as written ("0080" stays), as the polyfill has them.
Result<std::string> canonicalizePort(std::string_view v) {
  if (v.empty()) return std::string();
  const std::string text = removeTabsAndNewlines(v);
  const std::string port(text.begin(),
                         std::find_if_not(text.begin(), text.end(), [](char c) { return isAsciiDigit(c); }));
  if (port.empty() || port.size() > 5 || std::stoul(port) > 65535)
    return makeError("invalid port '" + std::string(v) + "'");
  return port;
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
