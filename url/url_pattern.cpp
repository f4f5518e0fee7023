#include "url/url_pattern.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "url/percent.h"

namespace hlasivo::url {
namespace {

// ---- Code points ----

std::u32string toCodePoints(std::string_view utf8) {
  const std::string valid = utf8Lossy(utf8);
  std::u32string out;
  for (size_t i = 0; i < valid.size();) {
    const auto b0 = static_cast<unsigned char>(valid[i]);
    int extra = b0 < 0x80 ? 0 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
    ++i;
    while (extra-- > 0 && i < valid.size()) cp = (cp << 6) | (static_cast<unsigned char>(valid[i++]) & 0x3F);
    out.push_back(cp);
  }
  return out;
}

std::string toUtf8(std::u32string_view cps) {
  std::string out;
  for (char32_t cp : cps) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool isValidNameCodePoint(char32_t cp, bool first) {
  if (cp == '$' || cp == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// ---- Tokenizer ----

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
  TokenType type;
  size_t index;       // code point index of the token in the input
  std::string value;  // UTF-8
};

enum class Policy { Strict, Lenient };

Result<std::vector<Token>> tokenize(const std::u32string& in, Policy policy) {
  std::vector<Token> tokens;
  const size_t n = in.size();
  size_t i = 0;
  std::string failure;
  // A tokenizing error: strict parsing fails; lenient parsing records the characters from
  // `at` up to `next` as an invalid-char token and carries on at `next`.
  const auto error = [&](size_t next, size_t at, const char* why) {
    if (policy == Policy::Strict) {
      if (failure.empty()) failure = std::string(why) + " at " + std::to_string(at);
      return;
    }
    tokens.push_back({TokenType::InvalidChar, at, toUtf8(in.substr(at, next - at))});
    i = next;
  };
  while (i < n && failure.empty()) {
    const char32_t c = in[i];
    const std::string one = toUtf8(in.substr(i, 1));
    if (c == '*') {
      tokens.push_back({TokenType::Asterisk, i, one});
      ++i;
    } else if (c == '+' || c == '?') {
      tokens.push_back({TokenType::OtherModifier, i, one});
      ++i;
    } else if (c == '\\') {
      if (i == n - 1) {
        error(i + 1, i, "trailing backslash");
        continue;
      }
      tokens.push_back({TokenType::EscapedChar, i, toUtf8(in.substr(i + 1, 1))});
      i += 2;
    } else if (c == '{') {
      tokens.push_back({TokenType::Open, i, one});
      ++i;
    } else if (c == '}') {
      tokens.push_back({TokenType::Close, i, one});
      ++i;
    } else if (c == ':') {
      size_t j = i + 1;
      while (j < n && isValidNameCodePoint(in[j], j == i + 1)) ++j;
      if (j == i + 1) {
        error(i + 1, i, "missing parameter name");
        continue;
      }
      tokens.push_back({TokenType::Name, i, toUtf8(in.substr(i + 1, j - i - 1))});
      i = j;
    } else if (c == '(') {
      int depth = 1;
      size_t j = i + 1;
      std::u32string value;
      bool failed = false;
      if (j < n && in[j] == '?') {
        error(i + 1, i, "regular expression group cannot start with '?'");
        continue;
      }
      while (j < n) {
        if (in[j] > 0x7F) {
          error(i + 1, i, "non-ASCII character in regular expression group");
          failed = true;
          break;
        }
        if (in[j] == '\\') {
          if (j == n - 1 || in[j + 1] > 0x7F) {
            error(i + 1, i, "invalid escape in regular expression group");
            failed = true;
            break;
          }
          value += in.substr(j, 2);
          j += 2;
          continue;
        }
        if (in[j] == ')') {
          if (--depth == 0) {
            ++j;
            break;
          }
        } else if (in[j] == '(') {
          ++depth;
          if (j == n - 1 || in[j + 1] != '?') {
            error(i + 1, i, "capturing groups are not allowed inside a regular expression group");
            failed = true;
            break;
          }
        }
        value += in[j];
        ++j;
      }
      if (failed) continue;
      if (depth != 0) {
        error(i + 1, i, "unbalanced regular expression group");
        continue;
      }
      if (value.empty()) {
        error(i + 1, i, "empty regular expression group");
        continue;
      }
      tokens.push_back({TokenType::Regexp, i, toUtf8(value)});
      i = j;
    } else {
      tokens.push_back({TokenType::Char, i, one});
      ++i;
    }
  }
  if (!failure.empty()) return makeError(failure);
  tokens.push_back({TokenType::End, n, ""});
  return tokens;
}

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

const Options kDefaultOptions{"", ""};
const Options kHostnameOptions{".", ""};
const Options kPathnameOptions{"/", "/"};

using Encoder = Result<std::string> (*)(std::string_view);

constexpr const char* kFullWildcard = ".*";

std::string escapeRegexp(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escapePattern(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string segmentWildcard(const Options& options) { return "[^" + escapeRegexp(options.delimiter) + "]+?"; }

const char* modifierText(Modifier m) {
  switch (m) {
    case Modifier::ZeroOrMore: return "*";
    case Modifier::Optional: return "?";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, Encoder encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode), segmentWildcard_(segmentWildcard(options)) {}

  Result<std::vector<Part>> parse() {
    while (index_ < tokens_.size() && error_.empty()) {
      const Token* charToken = tryConsume(TokenType::Char);
      const Token* nameToken = tryConsume(TokenType::Name);
      const Token* regexpOrWildcard = tryConsumeRegexpOrWildcard(nameToken);
      if (nameToken || regexpOrWildcard) {
        std::string prefix = charToken ? charToken->value : "";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        flushPending();
        const Token* modifier = tryConsumeModifier();
        addPart(prefix, nameToken, regexpOrWildcard, "", modifier);
        continue;
      }
      const Token* fixed = charToken ? charToken : tryConsume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (tryConsume(TokenType::Open)) {
        std::string prefix = consumeText();
        const Token* name = tryConsume(TokenType::Name);
        const Token* re = tryConsumeRegexpOrWildcard(name);
        std::string suffix = consumeText();
        if (!tryConsume(TokenType::Close)) return makeError(unexpected("'}'"));
        const Token* modifier = tryConsumeModifier();
        addPart(prefix, name, re, suffix, modifier);
        continue;
      }
      flushPending();
      if (!tryConsume(TokenType::End)) return makeError(unexpected("the end of the pattern"));
    }
    if (!error_.empty()) return makeError(error_);
    return std::move(parts_);
  }

 private:
  std::string unexpected(const char* expected) const {
    const Token& t = tokens_[std::min(index_, tokens_.size() - 1)];
    return "unexpected '" + t.value + "' at " + std::to_string(t.index) + ", expected " + expected;
  }
  const Token* tryConsume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* tryConsumeModifier() {
    const Token* t = tryConsume(TokenType::OtherModifier);
    return t ? t : tryConsume(TokenType::Asterisk);
  }
  const Token* tryConsumeRegexpOrWildcard(const Token* name) {
    const Token* t = tryConsume(TokenType::Regexp);
    if (!name && !t) t = tryConsume(TokenType::Asterisk);
    return t;
  }
  std::string consumeText() {
    std::string out;
    for (;;) {
      const Token* t = tryConsume(TokenType::Char);
      if (!t) t = tryConsume(TokenType::EscapedChar);
      if (!t) return out;
      out += t->value;
    }
  }
  std::string encode(const std::string& text) {
    if (text.empty()) return text;
    auto r = encode_(text);
    if (!r) {
      if (error_.empty()) error_ = r.error().message;
      return {};
    }
    return std::move(*r);
  }
  void flushPending() {
    if (pending_.empty()) return;
    std::string encoded = encode(pending_);
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(encoded), Modifier::None, "", "", ""});
  }
  void addPart(const std::string& prefix, const Token* nameToken, const Token* regexpOrWildcard,
               const std::string& suffix, const Token* modifierToken) {
    Modifier modifier = Modifier::None;
    if (modifierToken) {
      modifier = modifierToken->value == "?"   ? Modifier::Optional
                 : modifierToken->value == "*" ? Modifier::ZeroOrMore
                                               : Modifier::OneOrMore;
    }
    if (!nameToken && !regexpOrWildcard && modifier == Modifier::None) {
      pending_ += prefix;
      return;
    }
    flushPending();
    if (!nameToken && !regexpOrWildcard) {
      if (prefix.empty()) return;
      parts_.push_back({PartType::FixedText, encode(prefix), modifier, "", "", ""});
      return;
    }
    std::string regexpValue;
    if (!regexpOrWildcard)
      regexpValue = segmentWildcard_;
    else if (regexpOrWildcard->type == TokenType::Asterisk)
      regexpValue = kFullWildcard;
    else
      regexpValue = regexpOrWildcard->value;
    PartType type = PartType::Regexp;
    if (regexpValue == segmentWildcard_) {
      type = PartType::SegmentWildcard;
      regexpValue.clear();
    } else if (regexpValue == kFullWildcard) {
      type = PartType::FullWildcard;
      regexpValue.clear();
    }
    std::string name;
    if (nameToken)
      name = nameToken->value;
    else
      name = std::to_string(nextNumericName_++);
    for (const auto& p : parts_)
      if (p.type != PartType::FixedText && p.name == name) {
        if (error_.empty()) error_ = "duplicate group name '" + name + "'";
        return;
      }
    std::string encodedPrefix = encode(prefix);
    std::string encodedSuffix = encode(suffix);
    parts_.push_back(
        {type, std::move(regexpValue), modifier, std::move(name), std::move(encodedPrefix), std::move(encodedSuffix)});
  }

  std::vector<Token> tokens_;
  const Options& options_;
  Encoder encode_;
  std::string segmentWildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  size_t index_ = 0;
  int nextNumericName_ = 0;
  std::string error_;
};

std::string generateRegexp(const std::vector<Part>& parts, const Options& options, std::vector<std::string>& names) {
  std::string result = "^";
  const std::string segment = segmentWildcard(options);
  for (const auto& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None)
        result += escapeRegexp(part.value);
      else
        result += "(?:" + escapeRegexp(part.value) + ")" + modifierText(part.modifier);
      continue;
    }
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) value = segment;
    if (part.type == PartType::FullWildcard) value = kFullWildcard;
    const bool simpleModifier = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (simpleModifier)
        result += "(" + value + ")" + modifierText(part.modifier);
      else
        result += "((?:" + value + ")" + modifierText(part.modifier) + ")";
      continue;
    }
    if (simpleModifier) {
      result += "(?:" + escapeRegexp(part.prefix) + "(" + value + ")" + escapeRegexp(part.suffix) + ")" +
                modifierText(part.modifier);
      continue;
    }
    result += "(?:" + escapeRegexp(part.prefix) + "((?:" + value + ")(?:" + escapeRegexp(part.suffix) +
              escapeRegexp(part.prefix) + "(?:" + value + "))*)" + escapeRegexp(part.suffix) + ")";
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  return result + "$";
}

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
    const bool customName = !isAsciiDigit(part.name[0]);
    bool needsGrouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needsGrouping && customName && part.type == PartType::SegmentWildcard && part.modifier == Modifier::None &&
        next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        const auto cps = toCodePoints(next->value);
        needsGrouping = !cps.empty() && isValidNameCodePoint(cps[0], false);
      } else {
        needsGrouping = isAsciiDigit(next->name[0]);
      }
    }
    if (!needsGrouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
        !previous->value.empty() && !options.prefix.empty() && previous->value.back() == options.prefix[0])
      needsGrouping = true;
    if (needsGrouping) result += "{";
    result += escapePattern(part.prefix);
    if (customName) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !customName) {
      result += "(" + segmentWildcard(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      if (!customName && (!previous || previous->type == PartType::FixedText || previous->modifier != Modifier::None ||
                          needsGrouping || !part.prefix.empty()))
        result += "*";
      else
        result += std::string("(") + kFullWildcard + ")";
    }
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

// ---- Encoding callbacks: the canonical form of fixed text in each component ----

Result<std::string> encodeProtocol(std::string_view v) {
  std::string out;
  for (char c : v) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
    if (!ok) return makeError("invalid protocol '" + std::string(v) + "'");
    out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}
Result<std::string> encodeUserinfo(std::string_view v) { return percentEncode(v, EncodeSet::Userinfo); }
Result<std::string> encodeHostname(std::string_view v) {
  auto r = canonicalHostname(v);
  if (!r) return makeError("invalid hostname '" + std::string(v) + "'");
  return r;
}
Result<std::string> encodeIpv6Hostname(std::string_view v) {
  std::string out;
  for (char c : v) {
    const bool hex = isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return makeError("invalid IPv6 hostname '" + std::string(v) + "'");
    out.push_back((c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}
Result<std::string> encodePort(std::string_view v) {
  if (v.size() > 5 || !std::all_of(v.begin(), v.end(), isAsciiDigit) || std::stoul(std::string(v)) > 65535)
    return makeError("invalid port '" + std::string(v) + "'");
  return std::string(v);
}
Result<std::string> encodePathname(std::string_view v) {
  if (v.front() == '/') return canonicalPathname(v);
  return canonicalPathname("/-" + std::string(v)).substr(2);
}
Result<std::string> encodeOpaquePathname(std::string_view v) { return canonicalOpaquePathname(v); }
Result<std::string> encodeSearch(std::string_view v) { return canonicalSearch(v); }
Result<std::string> encodeHash(std::string_view v) { return canonicalHash(v); }

struct CompiledComponent {
  UrlPattern::Component component;
  bool hasRegexpGroups = false;
};

Result<CompiledComponent> compileComponent(const std::string& input, Encoder encoder, const Options& options) {
  auto tokens = tokenize(toCodePoints(input), Policy::Strict);
  if (!tokens) return tokens.error();
  PatternParser parser(std::move(*tokens), options, encoder);
  auto parts = parser.parse();
  if (!parts) return parts.error();
  CompiledComponent out;
  auto& c = out.component;
  const std::string regexp = generateRegexp(*parts, options, c.groupNames);
  c.pattern = generatePatternString(*parts, options);
  out.hasRegexpGroups =
      std::any_of(parts->begin(), parts->end(), [](const Part& p) { return p.type == PartType::Regexp; });
  const bool matchesAll = parts->size() == 1 && (*parts)[0].type == PartType::FullWildcard &&
                          (*parts)[0].modifier == Modifier::None && (*parts)[0].prefix.empty() &&
                          (*parts)[0].suffix.empty();
  if (!matchesAll) {
    auto re = EcmaRegex::compile(regexp);
    if (!re) return re.error();
    c.regex = std::move(*re);
  }
  return out;
}

// Whether the protocol component can match one of the special schemes.
bool matchesSpecialScheme(const UrlPattern::Component& protocol) {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
    if (!protocol.regex || protocol.regex->exec(scheme)) return true;
  return false;
}

// ---- Constructor string parser ----

enum class ParseState { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

class ConstructorParser {
 public:
  explicit ConstructorParser(std::string_view input) : input_(toCodePoints(input)) {}

  Result<UrlPatternInit> parse() {
    auto tokens = tokenize(input_, Policy::Lenient);
    if (!tokens) return tokens.error();
    tokens_ = std::move(*tokens);
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        if (state_ == ParseState::Init) {
          rewind();
          if (isHashPrefix())
            changeState(ParseState::Hash, 1);
          else if (isSearchPrefix())
            changeState(ParseState::Search, 1);
          else
            changeState(ParseState::Pathname, 0);
          index_ += increment_;
          continue;
        }
        if (state_ == ParseState::Authority) {
          rewindAndSetState(ParseState::Hostname);
          index_ += increment_;
          continue;
        }
        changeState(ParseState::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++groupDepth_;
        index_ += increment_;
        continue;
      }
      if (groupDepth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --groupDepth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      switch (state_) {
        case ParseState::Init:
          if (isNonSpecialPatternChar(index_, ":")) rewindAndSetState(ParseState::Protocol);
          break;
        case ParseState::Protocol:
          if (isNonSpecialPatternChar(index_, ":")) {
            if (auto status = computeProtocolMatchesSpecialScheme(); !status) return status.error();
            ParseState next = ParseState::Pathname;
            size_t skip = 1;
            if (isNonSpecialPatternChar(index_ + 1, "/") && isNonSpecialPatternChar(index_ + 2, "/")) {
              next = ParseState::Authority;
              skip = 3;
            } else if (protocolMatchesSpecialScheme_) {
              next = ParseState::Authority;
            }
            changeState(next, skip);
          }
          break;
        case ParseState::Authority:
          if (isNonSpecialPatternChar(index_, "@"))
            rewindAndSetState(ParseState::Username);
          else if (isNonSpecialPatternChar(index_, "/") || isSearchPrefix() || isHashPrefix())
            rewindAndSetState(ParseState::Hostname);
          break;
        case ParseState::Username:
          if (isNonSpecialPatternChar(index_, ":"))
            changeState(ParseState::Password, 1);
          else if (isNonSpecialPatternChar(index_, "@"))
            changeState(ParseState::Hostname, 1);
          break;
        case ParseState::Password:
          if (isNonSpecialPatternChar(index_, "@")) changeState(ParseState::Hostname, 1);
          break;
        case ParseState::Hostname:
          if (isNonSpecialPatternChar(index_, "["))
            ++ipv6BracketDepth_;
          else if (isNonSpecialPatternChar(index_, "]"))
            --ipv6BracketDepth_;
          else if (isNonSpecialPatternChar(index_, ":") && ipv6BracketDepth_ == 0)
            changeState(ParseState::Port, 1);
          else if (isNonSpecialPatternChar(index_, "/"))
            changeState(ParseState::Pathname, 0);
          else if (isSearchPrefix())
            changeState(ParseState::Search, 1);
          else if (isHashPrefix())
            changeState(ParseState::Hash, 1);
          break;
        case ParseState::Port:
          if (isNonSpecialPatternChar(index_, "/"))
            changeState(ParseState::Pathname, 0);
          else if (isSearchPrefix())
            changeState(ParseState::Search, 1);
          else if (isHashPrefix())
            changeState(ParseState::Hash, 1);
          break;
        case ParseState::Pathname:
          if (isSearchPrefix())
            changeState(ParseState::Search, 1);
          else if (isHashPrefix())
            changeState(ParseState::Hash, 1);
          break;
        case ParseState::Search:
          if (isHashPrefix()) changeState(ParseState::Hash, 1);
          break;
        case ParseState::Hash:
        case ParseState::Done: break;
      }
      index_ += increment_;
    }
    if (result_[PatternComponent::Hostname] && !result_[PatternComponent::Port]) result_[PatternComponent::Port] = "";
    return result_;
  }

 private:
  const Token& safeToken(size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
  bool isNonSpecialPatternChar(size_t i, std::string_view value) const {
    const Token& t = safeToken(i);
    if (t.value != value) return false;
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  bool isSearchPrefix() const {
    if (isNonSpecialPatternChar(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safeToken(index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
             previous == TokenType::Asterisk);
  }
  bool isHashPrefix() const { return isNonSpecialPatternChar(index_, "#"); }

  void rewind() {
    index_ = componentStart_;
    increment_ = 0;
  }
  void rewindAndSetState(ParseState s) {
    rewind();
    state_ = s;
  }
  std::string makeComponentString() const {
    const size_t start = safeToken(componentStart_).index;
    const size_t end = tokens_[index_].index;
    return toUtf8(std::u32string_view(input_).substr(start, end - start));
  }
  static std::optional<PatternComponent> componentOf(ParseState s) {
    switch (s) {
      case ParseState::Protocol: return PatternComponent::Protocol;
      case ParseState::Username: return PatternComponent::Username;
      case ParseState::Password: return PatternComponent::Password;
      case ParseState::Hostname: return PatternComponent::Hostname;
      case ParseState::Port: return PatternComponent::Port;
      case ParseState::Pathname: return PatternComponent::Pathname;
      case ParseState::Search: return PatternComponent::Search;
      case ParseState::Hash: return PatternComponent::Hash;
      default: return std::nullopt;
    }
  }
  void changeState(ParseState next, size_t skip) {
    if (auto c = componentOf(state_)) result_[*c] = makeComponentString();
    if (state_ != ParseState::Init && next != ParseState::Done) {
      const auto in = [](ParseState s, std::initializer_list<ParseState> set) {
        return std::find(set.begin(), set.end(), s) != set.end();
      };
      using S = ParseState;
      if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password}) &&
          in(next, {S::Port, S::Pathname, S::Search, S::Hash}) && !result_[PatternComponent::Hostname])
        result_[PatternComponent::Hostname] = "";
      if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port}) &&
          in(next, {S::Search, S::Hash}) && !result_[PatternComponent::Pathname])
        result_[PatternComponent::Pathname] = protocolMatchesSpecialScheme_ ? "/" : "";
      if (in(state_, {S::Protocol, S::Authority, S::Username, S::Password, S::Hostname, S::Port, S::Pathname}) &&
          next == S::Hash && !result_[PatternComponent::Search])
        result_[PatternComponent::Search] = "";
    }
    state_ = next;
    index_ += skip;
    componentStart_ = index_;
    increment_ = 0;
  }
  Status computeProtocolMatchesSpecialScheme() {
    auto compiled = compileComponent(makeComponentString(), encodeProtocol, kDefaultOptions);
    if (!compiled) return compiled.error();
    protocolMatchesSpecialScheme_ = matchesSpecialScheme(compiled->component);
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  size_t componentStart_ = 0;
  size_t index_ = 0;
  size_t increment_ = 1;
  int groupDepth_ = 0;
  int ipv6BracketDepth_ = 0;
  bool protocolMatchesSpecialScheme_ = false;
  ParseState state_ = ParseState::Init;
};

bool treatAsIpv6Hostname(const std::string& pattern) {
  if (pattern.size() < 2) return false;
  return pattern[0] == '[' || ((pattern[0] == '\\' || pattern[0] == '{') && pattern[1] == '[');
}

}  // namespace

std::string_view componentName(PatternComponent component) {
  static constexpr std::array<std::string_view, 8> kNames = {"protocol", "username", "password", "hostname",
                                                             "port",     "pathname", "search",   "hash"};
  return kNames[static_cast<size_t>(component)];
}

Result<UrlPatternInit> parseConstructorString(std::string_view input) { return ConstructorParser(input).parse(); }

Result<UrlPattern> UrlPattern::compile(std::string_view constructorString) {
  auto init = parseConstructorString(constructorString);
  if (!init) return init.error();
  return compile(*init);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
  using C = PatternComponent;
  if (!init[C::Protocol]) return makeError("a pattern without a protocol needs a base URL");
  std::array<std::string, 8> text;
  for (auto c : kPatternComponents) text[static_cast<size_t>(c)] = init[c].value_or("*");
  auto& protocol = text[static_cast<size_t>(C::Protocol)];
  if (!protocol.empty() && protocol.back() == ':') protocol.pop_back();
  auto& search = text[static_cast<size_t>(C::Search)];
  if (init[C::Search] && !search.empty() && search.front() == '?') search.erase(0, 1);
  auto& hash = text[static_cast<size_t>(C::Hash)];
  if (init[C::Hash] && !hash.empty() && hash.front() == '#') hash.erase(0, 1);
  auto& port = text[static_cast<size_t>(C::Port)];
  if (auto d = defaultPort(protocol); d && isSpecialScheme(protocol) && port == std::to_string(*d)) port.clear();

  UrlPattern pattern;
  auto compileOne = [&](C c, Encoder encoder, const Options& options) -> Status {
    auto compiled = compileComponent(text[static_cast<size_t>(c)], encoder, options);
    if (!compiled)
      return makeError("invalid " + std::string(componentName(c)) + " pattern '" + text[static_cast<size_t>(c)] +
                       "': " + compiled.error().message);
    pattern.components_[static_cast<size_t>(c)] = std::move(compiled->component);
    pattern.hasRegExpGroups_ = pattern.hasRegExpGroups_ || compiled->hasRegexpGroups;
    return {};
  };
  Status status = compileOne(C::Protocol, encodeProtocol, kDefaultOptions);
  if (status) status = compileOne(C::Username, encodeUserinfo, kDefaultOptions);
  if (status) status = compileOne(C::Password, encodeUserinfo, kDefaultOptions);
  if (status) {
    const bool ipv6 = treatAsIpv6Hostname(text[static_cast<size_t>(C::Hostname)]);
    status = compileOne(C::Hostname, ipv6 ? encodeIpv6Hostname : encodeHostname, kHostnameOptions);
  }
  if (status) status = compileOne(C::Port, encodePort, kDefaultOptions);
  if (status) {
    if (matchesSpecialScheme(pattern.components_[static_cast<size_t>(C::Protocol)]))
      status = compileOne(C::Pathname, encodePathname, kPathnameOptions);
    else
      status = compileOne(C::Pathname, encodeOpaquePathname, kDefaultOptions);
  }
  if (status) status = compileOne(C::Search, encodeSearch, kDefaultOptions);
  if (status) status = compileOne(C::Hash, encodeHash, kDefaultOptions);
  if (!status) return status.error();
  return pattern;
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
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
    if (!captures) return std::nullopt;
    for (size_t g = 0; g < c.groupNames.size(); ++g) {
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
  for (C c : {C::Search, C::Hash})
    if (!(*init)[c] || (*init)[c]->empty()) (*init)[c] = "*";
  auto& path = (*init)[C::Pathname];
  if (!path || path->empty() || *path == "/") path = "*";
  return UrlPattern::compile(*init);
}

}  // namespace hlasivo::url
