// URL Pattern: the pattern parser, from a component's tokens to its parts.
#include "url/url_pattern_internal.h"

namespace hlasivo::url::detail {
namespace {

// Turns one component's tokens into parts: fixed text, regexp groups and wildcards, with their
// modifiers. parse() consumes tokens from left to right and gathers plain characters in pending_;
// these are flushed as a FixedText part before a group is added and at the end of the pattern, so
// parts stay in pattern order. An unexpected token returns an error at once, whereas encoder
// failures and duplicate names are kept in error_, which stops the loop.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, Encoder encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode), segmentWildcard_(segmentWildcard(options)) {}

  // URL Pattern: parse a pattern string.
  Result<std::vector<Part>> parse() {
    while (index_ < tokens_.size() && error_.empty()) {
      // A character is taken first because it may be the prefix of the group after it; if no group
      // follows, it is handled as fixed text below.
      const Token* charToken = tryConsume(TokenType::Char);
      const Token* nameToken = tryConsume(TokenType::Name);
      const Token* regexpOrWildcard = tryConsumeRegexpOrWildcard(nameToken);
      if (nameToken || regexpOrWildcard) {
        std::string prefix = charToken ? charToken->value : "";
        // With the prefix option "/", "/:id" gives the group the prefix "/", while in "-:id" the
        // "-" stays fixed text in front of it, as does an escaped "\/".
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
        // Braces hold at most one group between two texts, so "{:a:b}" and nested braces fail
        // here.
        if (!tryConsume(TokenType::Close)) return makeError(unexpected("'}'"));
        const Token* modifier = tryConsumeModifier();
        addPart(prefix, name, re, suffix, modifier);
        continue;
      }
      flushPending();
      // Whatever is left at this point must be End; a stray "}" or modifier is an error.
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
  // URL Pattern: try to consume a token.
  const Token* tryConsume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  // URL Pattern: try to consume a modifier token.
  const Token* tryConsumeModifier() {
    const Token* t = tryConsume(TokenType::OtherModifier);
    return t ? t : tryConsume(TokenType::Asterisk);
  }
  // URL Pattern: try to consume a regexp or wildcard token.
  const Token* tryConsumeRegexpOrWildcard(const Token* name) {
    const Token* t = tryConsume(TokenType::Regexp);
    // After a name, "*" is left for tryConsumeModifier(): ":id*" makes the group ZeroOrMore, while
    // a lone "*" is a wildcard.
    if (!name && !t) t = tryConsume(TokenType::Asterisk);
    return t;
  }
  // URL Pattern: consume text.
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
      // The first failure is the one reported; the empty text returned is discarded along with the
      // parts.
      if (error_.empty()) error_ = r.error().message;
      return {};
    }
    return std::move(*r);
  }
  // URL Pattern: maybe add a part from the pending fixed value.
  void flushPending() {
    if (pending_.empty()) return;
    // Encoded as one run, so the encoder sees the whole text and not single characters.
    std::string encoded = encode(pending_);
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(encoded), Modifier::None, "", "", ""});
  }
  // URL Pattern: add a part.
  void addPart(const std::string& prefix, const Token* nameToken, const Token* regexpOrWildcard,
               const std::string& suffix, const Token* modifierToken) {
    Modifier modifier = Modifier::None;
    if (modifierToken) {
      modifier = modifierToken->value == "?"   ? Modifier::Optional
                 : modifierToken->value == "*" ? Modifier::ZeroOrMore
                                               : Modifier::OneOrMore;
    }
    // Braces without a group or modifier only delimit text, so "a{b}c" ends up as the single part
    // "abc". The suffix is empty here, as the first consumeText() already put all the text in
    // prefix.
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
    // "(.*)" written out gets the same part type as "*", and likewise for the segment wildcard;
    // the type then implies the value, which is cleared.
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
  // A reference, so the options must outlive the parser.
  const Options& options_;
  Encoder encode_;
  std::string segmentWildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  size_t index_ = 0;
  int nextNumericName_ = 0;
  std::string error_;
};

}  // namespace

// URL Pattern: parse a pattern string (from its tokens).
Result<std::vector<Part>> parsePatternString(std::vector<Token> tokens, const Options& options, Encoder encode) {
  return PatternParser(std::move(tokens), options, encode).parse();
}

}  // namespace hlasivo::url::detail
