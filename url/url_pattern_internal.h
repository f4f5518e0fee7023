// The parts of the URL Pattern implementation its sources share: the tokenizer
// (url_pattern_tokenizer.cpp), the pattern parser (url_pattern_parser.cpp), the constructor
// string parser (url_pattern_constructor.cpp), the canonical forms of fixed text
// (url_pattern_canonical.cpp), and compilation and matching (url_pattern.cpp).
// Private to url/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ground/result.h"
#include "url/url_internal.h"
#include "url/url_pattern.h"

namespace hlasivo::url::detail {

// ---- Code points ----

std::u32string toCodePoints(std::string_view utf8);  // invalid UTF-8 becomes U+FFFD
std::string toUtf8(std::u32string_view cps);
bool isValidNameCodePoint(char32_t cp, bool first);

// ---- Tokenizer ----

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type;
  size_t index;       // code point index of the token in the input
  std::string value;  // UTF-8
};

enum class Policy { Strict, Lenient };

Result<std::vector<Token>> tokenize(const std::u32string& in, Policy policy);

// ---- Parts ----

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // "", "." or "/"
  std::string prefix;     // "" or "/"
};

inline const Options kDefaultOptions{"", ""};
inline const Options kHostnameOptions{".", ""};
inline const Options kPathnameOptions{"/", "/"};

using Encoder = Result<std::string> (*)(std::string_view);

inline constexpr const char* kFullWildcard = ".*";

std::string escapeRegexp(std::string_view s);
std::string segmentWildcard(const Options& options);

// ---- Canonical forms of fixed text: the encoding callbacks ----

Result<std::string> canonicalizeProtocol(std::string_view value);
Result<std::string> canonicalizeUsername(std::string_view value);
Result<std::string> canonicalizePassword(std::string_view value);
Result<std::string> canonicalizeHostname(std::string_view value);
Result<std::string> canonicalizeIpv6Hostname(std::string_view value);
Result<std::string> canonicalizePort(std::string_view value);
Result<std::string> canonicalizePathname(std::string_view value);
Result<std::string> canonicalizeOpaquePathname(std::string_view value);
Result<std::string> canonicalizeSearch(std::string_view value);
Result<std::string> canonicalizeHash(std::string_view value);

// ---- Pattern parser ----

// The parts of one component's pattern, fixed text encoded with `encode`.
Result<std::vector<Part>> parsePatternString(std::vector<Token> tokens, const Options& options, Encoder encode);

// ---- Compilation ----

struct CompiledComponent {
  UrlPattern::Component component;
  bool hasRegexpGroups = false;
};

Result<CompiledComponent> compileComponent(const std::string& input, Encoder encoder, const Options& options);
bool matchesSpecialScheme(const UrlPattern::Component& protocol);

}  // namespace hlasivo::url::detail
