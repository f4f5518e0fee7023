// URL Pattern: the constructor string parser, from "https://example.com/*" to component texts.
#include <algorithm>

#include "url/url_pattern_internal.h"

namespace hlasivo::url {

namespace detail {
namespace {

enum class ParseState { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

class ConstructorParser {
 public:
  explicit ConstructorParser(std::string_view input) : input_(toCodePoints(input)) {}

  // URL Pattern: parse a constructor string.
  Result<UrlPatternInit> parse() {
    auto tokens = tokenize(input_, Policy::Lenient);
    if (!tokens) return tokens.error();
    tokens_ = std::move(*tokens);
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // No ":" ended a protocol, so the string is relative and is reread as a hash, a search or,
        // failing both, a pathname. "/foo" sets only the pathname.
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
      // Delimiters inside braces don't split components. The closing token itself goes on to the
      // switch, where "}" matches nothing.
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
            // Must run before changeState(), while componentStart_ and index_ still bound the
            // protocol text.
            if (auto status = computeProtocolMatchesSpecialScheme(); !status) return status.error();
            ParseState next = ParseState::Pathname;
            size_t skip = 1;
            // With "//" the three tokens of "://" are skipped, otherwise only ":". A protocol that
            // matches no special scheme then leads straight to a pathname: "data:,x" gives the
            // pathname ",x".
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
          // This state only looks ahead: "@" shows that credentials come first, "/", "?" or "#"
          // that the text was a hostname. Either way it is read again from its start.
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
          // Colons in an IPv6 address such as "[::1]" must not start a port, so ":" counts only
          // outside brackets. A "/" stays part of the pathname (skip 0), while ":", "?" and "#"
          // are dropped (skip 1).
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
    // A host named without a port gets an explicitly empty port, not an absent one. This also
    // applies where changeState() filled in an empty hostname.
    if (result_[PatternComponent::Hostname] && !result_[PatternComponent::Port]) result_[PatternComponent::Port] = "";
    return result_;
  }

 private:
  // URL Pattern: get a safe token.
  const Token& safeToken(size_t i) const { return i < tokens_.size() ? tokens_[i] : tokens_.back(); }
  // URL Pattern: is a non-special pattern char.
  bool isNonSpecialPatternChar(size_t i, std::string_view value) const {
    const Token& t = safeToken(i);
    if (t.value != value) return false;
    // The type matters as well as the value: the group "(:)" has the value ":" but is no
    // delimiter, whereas an escaped "\:" is one.
    return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
  }
  // URL Pattern: is a search prefix.
  bool isSearchPrefix() const {
    if (isNonSpecialPatternChar(index_, "?")) return true;
    // A bare "?" is tokenized as a modifier, and stays one only after something it can modify:
    // ":id?" keeps it, "/a?x" starts a search.
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safeToken(index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
             previous == TokenType::Asterisk);
  }
  // URL Pattern: is a hash prefix.
  bool isHashPrefix() const { return isNonSpecialPatternChar(index_, "#"); }

  // URL Pattern: rewind.
  void rewind() {
    index_ = componentStart_;
    increment_ = 0;
  }
  // URL Pattern: rewind and set state.
  void rewindAndSetState(ParseState s) {
    rewind();
    state_ = s;
  }
  // URL Pattern: make a component string.
  std::string makeComponentString() const {
    // Both members count tokens, so they are mapped to code point positions first. Slicing the
    // input instead of joining token values keeps the ":", "(" and "\" that the values lack.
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
  // URL Pattern: change state.
  void changeState(ParseState next, size_t skip) {
    if (auto c = componentOf(state_)) result_[*c] = makeComponentString();
    // Jumped-over components become set rather than absent. Leaving Init fills in nothing, so a
    // relative string keeps the earlier components unset; at Done the later ones stay unset.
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
    // Skipping first keeps the delimiter out of the new component. With increment_ at 0 the loop
    // still examines the component's first token: in "?#h" the "#" right after "?" must be seen.
    index_ += skip;
    componentStart_ = index_;
    increment_ = 0;
  }
  // URL Pattern: compute protocol matches a special scheme flag.
  Status computeProtocolMatchesSpecialScheme() {
    // The protocol may itself be a pattern, such as "http{s}?", so it is compiled and the result
    // tested instead of comparing text. A compile failure ends the whole parse.
    auto compiled = compileComponent(makeComponentString(), canonicalizeProtocol, kDefaultOptions);
    if (!compiled) return compiled.error();
    protocolMatchesSpecialScheme_ = matchesSpecialScheme(compiled->component);
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // A token index, not a code point offset.
  size_t componentStart_ = 0;
  size_t index_ = 0;
  size_t increment_ = 1;
  int groupDepth_ = 0;
  int ipv6BracketDepth_ = 0;
  bool protocolMatchesSpecialScheme_ = false;
  ParseState state_ = ParseState::Init;
};

}  // namespace
}  // namespace detail

// URL Pattern: parse a constructor string.
Result<UrlPatternInit> parseConstructorString(std::string_view input) {
  return detail::ConstructorParser(input).parse();
}

}  // namespace hlasivo::url
