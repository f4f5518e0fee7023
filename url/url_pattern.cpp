// URL Pattern: compiling a component (its regular expression and pattern string), creating
// and initializing a URL pattern, and matching a URL against it.
#include "url/url_pattern.h"

#include <algorithm>

#include "url/url_pattern_internal.h"

namespace hlasivo::url {

namespace detail {

// URL Pattern: escape a regexp string.
std::string escapeRegexp(std::string_view s) {
  std::string out;
  // Working byte by byte is enough for UTF-8 text: every character in the set is ASCII, so no byte
  // of a multi-byte sequence can match it. "a.b" becomes "a\.b".
  for (char c : s) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// URL Pattern: generate a segment wildcard regexp.
std::string segmentWildcard(const Options& options) { return "[^" + escapeRegexp(options.delimiter) + "]+?"; }

namespace {

// URL Pattern: escape a pattern string.
std::string escapePattern(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Only characters with a meaning in pattern syntax are escaped here, a smaller set than for
    // regular expressions: "." and "/" stay as they are.
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// URL Pattern: convert a modifier to a string.
const char* modifierText(Modifier m) {
  switch (m) {
    case Modifier::ZeroOrMore: return "*";
    case Modifier::Optional: return "?";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

// URL Pattern: generate a regular expression and name list.
std::string generateRegexp(const std::vector<Part>& parts, const Options& options, std::vector<std::string>& names) {
  // The anchors make the expression cover the whole component, so a match inside a longer text
  // does not count.
  std::string result = "^";
  // With an empty delimiter this is "[^]+?", which in ECMAScript accepts any character; for
  // pathnames it is "[^\/]+?" and stops at a slash.
  const std::string segment = segmentWildcard(options);
  for (const auto& part : parts) {
    // Fixed text never captures, so it adds no name: "ab" with the optional modifier gives
    // "(?:ab)?".
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None)
        result += escapeRegexp(part.value);
      else
        result += "(?:" + escapeRegexp(part.value) + ")" + modifierText(part.modifier);
      continue;
    }
    // One name is pushed for the one capturing group written below, in the same order.
    // UrlPattern::exec pairs names and captures by position, so a capturing group added here
    // without a name would shift all later values.
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) value = segment;
    if (part.type == PartType::FullWildcard) value = kFullWildcard;
    const bool simpleModifier = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      // A repeated value gets an inner non-capturing group, because a quantifier directly on the
      // capture would keep only the last repetition.
      if (simpleModifier)
        result += "(" + value + ")" + modifierText(part.modifier);
      else
        result += "((?:" + value + ")" + modifierText(part.modifier) + ")";
      continue;
    }
    if (simpleModifier) {
      // The modifier applies to the prefix and suffix together with the value: an optional segment
      // with prefix "/" gives "(?:\/([^\/]+?))?", so the slash disappears along with the segment.
      result += "(?:" + escapeRegexp(part.prefix) + "(" + value + ")" + escapeRegexp(part.suffix) + ")" +
                modifierText(part.modifier);
      continue;
    }
    // Between repetitions the suffix and the prefix must both appear, while the outermost prefix
    // and suffix stay outside the capture. For a one-or-more segment with prefix "/", the input
    // "/a/b" captures "a/b".
    result += "(?:" + escapeRegexp(part.prefix) + "((?:" + value + ")(?:" + escapeRegexp(part.suffix) +
              escapeRegexp(part.prefix) + "(?:" + value + "))*)" + escapeRegexp(part.suffix) + ")";
    // The expression above requires at least one value, so zero repetitions are allowed by making
    // the whole group optional.
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  return result + "$";
}

// URL Pattern: generate a pattern string.
std::string generatePatternString(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None)
        result += escapePattern(part.value);
      else
        result += "{" + escapePattern(part.value) + "}" + modifierText(part.modifier);
      continue;
    }
    // A name that starts with a digit counts as automatically numbered and is left out of the
    // pattern text.
    const bool customName = !isAsciiDigit(part.name[0]);
    bool needsGrouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Without braces, what follows could be read as part of this group. Name "id" before the fixed
    // text "x" would print as ":idx", a different name, so it becomes "{:id}x". A following
    // unnamed group could likewise be taken as the expression belonging to ":id".
    if (!needsGrouping && customName && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
        next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        const auto cps = toCodePoints(next->value);
        needsGrouping = !cps.empty() && isValidNameCodePoint(cps[0], false);
      } else {
        needsGrouping = isAsciiDigit(next->name[0]);
      }
    }
    // If the preceding text ends in the prefix character, that character would be read back as
    // this group's prefix. Fixed "/" followed by an optional "id" without a prefix must print as
    // "/{:id}?", since "/:id?" would make the slash optional too.
    if (!needsGrouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !previous->value.empty() && !options.prefix.empty() && previous->value.back() == options.prefix[0])
      needsGrouping = true;
    if (needsGrouping) result += "{";
    result += escapePattern(part.prefix);
    if (customName) result += ":" + part.name;
    // The value is regular expression source, so it is written unescaped.
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !customName) {
      result += "(" + segmentWildcard(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // The short "*" is used only where it cannot be mistaken for a modifier. Directly after a
      // group without a modifier, such as ":a", it would read as ":a*", so "(.*)" is written
      // instead; a named wildcard also needs that form.
      if (!customName && (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None ||
                          needsGrouping || !part.prefix.empty()))
        result += "*";
      else
        result += std::string("(") + kFullWildcard + ")";
    }
    // A suffix that could continue the name is separated by a backslash: name "id" with suffix "x"
    // prints as "{:id\x}" and not "{:idx}".
    if (part.type == PartType::SegmentWildcard && customName && !part.suffix.empty()) {
      const auto cps = toCodePoints(part.suffix);
      if (isValidNameCodePoint(cps[0], false)) result += "\\";
    }
    result += escapePattern(part.suffix);
    if (needsGrouping) result += "}";
    result += modifierText(part.modifier);
  }
  return result;
}

}  // namespace

// URL Pattern: compile a component.
Result<CompiledComponent> compileComponent(const std::string& input, Encoder encoder, const Options& options) {
  // Any failure in tokenizing, parsing or compiling the expression ends the work and is returned
  // to the caller unchanged.
  auto tokens = tokenize(toCodePoints(input), Policy::Strict);
  if (!tokens) return tokens.error();
  auto parts = parsePatternString(std::move(*tokens), options, encoder);
  if (!parts) return parts.error();
  CompiledComponent out;
  auto& c = out.component;
  const std::string regexp = generateRegexp(*parts, options, c.groupNames);
  c.pattern = generatePatternString(*parts, options);
  out.hasRegexpGroups =
      std::any_of(parts->begin(), parts->end(), [](const Part& p) { return p.type == PartType::Regexp; });
  // A lone wildcard gets no regex, and exec then takes the whole input as its value. The single
  // part is not fixed text, so generateRegexp has stored exactly one group name, which exec reads.
  const bool matchesAll = parts->size() == 1 && (*parts)[0].type == PartType::FullWildcard &&
                          (*parts)[0].modifier == Modifier::None && (*parts)[0].prefix.empty() &&
                          (*parts)[0].suffix.empty();
  if (!matchesAll) {
    auto re = EcmaRegex::compile(regexp, EcmaRegex::Syntax::UnicodeSets);
    if (!re) return re.error();
    c.regex = std::move(*re);
  }
  return out;
}

// URL Pattern: protocol component matches a special scheme.
bool matchesSpecialScheme(const UrlPattern::Component& protocol) {
  // One matching scheme is enough, so "http{s}?" counts as special. A protocol without a regex
  // accepts everything and returns true at once.
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (!protocol.regex || protocol.regex->exec(scheme)) return true;
  return false;
}

}  // namespace detail

namespace {

// URL Pattern: hostname pattern is an IPv6 address.
bool treatAsIpv6Hostname(const std::string& pattern) {
  // Both characters are read below, so shorter texts are ruled out first. Besides "[", the
  // openings "\[" and "{[" are recognised.
  if (pattern.size() < 2) return false;
  return pattern[0] == '[' || ((pattern[0] == '\\' || pattern[0] == '{') && pattern[1] == '[');
}

}  // namespace

using namespace detail;

std::string_view componentName(PatternComponent component) {
  // The order must follow PatternComponent, whose value is the index.
  static constexpr std::array<std::string_view, 8> kNames = {"protocol", "username", "password", "hostname",
                                                             "port",     "pathname", "search",   "hash"};
  return kNames[static_cast<size_t>(component)];
}

// URL Pattern: create, from a constructor string without a base URL.
Result<UrlPattern> UrlPattern::compile(std::string_view constructorString) {
  auto init = parseConstructorString(constructorString);
  if (!init) return init.error();
  return compile(*init);
}

// URL Pattern: initialize, from a URLPatternInit without a base URL.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
  using C = PatternComponent;
  if (!init[C::Protocol]) return makeError("a pattern without a protocol needs a base URL");
  std::array<std::string, 8> text;
  for (auto c : kPatternComponents) text[static_cast<size_t>(c)] = init[c].value_or("*");
  auto& protocol = text[static_cast<size_t>(C::Protocol)];
  // One trailing colon is dropped, so "https:" and "https" are equal. This has to happen before
  // the default port lookup below, which uses this text.
  if (!protocol.empty() && protocol.back() == ':') protocol.pop_back();
  auto& search = text[static_cast<size_t>(C::Search)];
  if (init[C::Search] && !search.empty() && search.front() == '?') search.erase(0, 1);
  auto& hash = text[static_cast<size_t>(C::Hash)];
  if (init[C::Hash] && !hash.empty() && hash.front() == '#') hash.erase(0, 1);
  auto& port = text[static_cast<size_t>(C::Port)];
  // The URL Standard leaves a scheme's default port empty in a parsed URL, so "https" with port
  // "443" is compiled with an empty port; otherwise it would match no such URL.
  if (auto d = defaultPort(protocol); d && isSpecialScheme(protocol) && port == std::to_string(*d)) port.clear();

  UrlPattern pattern;
  // Stores the compiled component in its slot and adds the component's name and text to any error.
  // The regexp group flag stays set once one component has set it.
  auto compileOne = [&](C c, Encoder encoder, const Options& options) -> Status {
    auto compiled = compileComponent(text[static_cast<size_t>(c)], encoder, options);
    if (!compiled)
      return makeError("invalid " + std::string(componentName(c)) + " pattern '" + text[static_cast<size_t>(c)] +
                       "': " + compiled.error().message);
    pattern.components_[static_cast<size_t>(c)] = std::move(compiled->component);
    pattern.hasRegExpGroups_ = pattern.hasRegExpGroups_ || compiled->hasRegexpGroups;
    return {};
  };
  // Each step runs only if the earlier ones succeeded, so the first failing component is the one
  // reported.
  Status status = compileOne(C::Protocol, canonicalizeProtocol, kDefaultOptions);
  if (status) status = compileOne(C::Username, canonicalizeUsername, kDefaultOptions);
  if (status) status = compileOne(C::Password, canonicalizePassword, kDefaultOptions);
  if (status) {
    const bool ipv6 = treatAsIpv6Hostname(text[static_cast<size_t>(C::Hostname)]);
    status = compileOne(C::Hostname, ipv6 ? canonicalizeIpv6Hostname : canonicalizeHostname, kHostnameOptions);
  }
  if (status) status = compileOne(C::Port, canonicalizePort, kDefaultOptions);
  if (status) {
    // This reads the compiled protocol, so the protocol must be compiled before the pathname. If
    // no special scheme can match, the path is opaque and "/" loses its role as delimiter and
    // prefix.
    if (matchesSpecialScheme(pattern.components_[static_cast<size_t>(C::Protocol)]))
      status = compileOne(C::Pathname, canonicalizePathname, kPathnameOptions);
    else
      status = compileOne(C::Pathname, canonicalizeOpaquePathname, kDefaultOptions);
  }
  if (status) status = compileOne(C::Search, canonicalizeSearch, kDefaultOptions);
  if (status) status = compileOne(C::Hash, canonicalizeHash, kDefaultOptions);
  if (!status) return status.error();
  return pattern;
}

// URL Pattern: match.
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  // The order matches components_ and PatternComponent. A missing query or fragment is matched as
  // empty text, the same as one that is present but empty.
  std::array<std::string, 8> inputs = {
      url.scheme(), url.username(), url.password(),           url.hostname(),
      url.port(),   url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
  UrlPatternResult result;
  for (size_t i = 0; i < 8; ++i) {
    const Component& c = components_[i];
    if (!c.regex) {
      result.groups[i].emplace_back(c.groupNames.at(0), inputs[i]);
      continue;
    }
    auto captures = c.regex->exec(inputs[i]);
    // One component that does not match rejects the URL, and the groups gathered so far are
    // dropped.
    if (!captures) return std::nullopt;
    for (size_t g = 0; g < c.groupNames.size(); ++g) {
      // Capture 0 is the whole match, so name g belongs to capture g + 1. A group that took no
      // part in the match keeps its name with an absent value.
      const auto& value = g + 1 < captures->size() ? (*captures)[g + 1] : std::nullopt;
      result.groups[i].emplace_back(c.groupNames[g],
                                    value ? std::optional<std::string>(std::string(*value)) : std::nullopt);
    }
  }
  return result;
}

bool UrlPattern::match(const Url& url) const { return exec(url).has_value(); }

Result<UrlPattern> compileAccessPattern(std::string_view constructorString) {
  using C = PatternComponent;
  auto init = parseConstructorString(constructorString);
  if (!init) return init.error();
  // An empty search or hash pattern would accept only URLs without that text; the wildcard lets
  // any query or fragment through.
  for (C c : {C::Search, C::Hash})
    if (!(*init)[c] || (*init)[c]->empty()) (*init)[c] = "*";
  auto& path = (*init)[C::Pathname];
  if (!path || path->empty() || *path == "/") path = "*";
  return UrlPattern::compile(*init);
}

}  // namespace hlasivo::url
