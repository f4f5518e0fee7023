// A small regular-expression engine with ECMAScript syntax (the "u" flag's stricter
// grammar) for URL patterns. It runs as a Pike VM: time is linear in the input for a given
// expression and no recursion depends on the input, so a hostile page address cannot
// exhaust the stack. Captures follow backtracking (first-match) priority as in JavaScript.
//
// Supported: literals, ".", character classes with ranges and \d \w \s (and negations),
// \b \B ^ $, groups and (?:...), "|", the quantifiers * + ? {n} {n,} {n,m} and their lazy
// forms, and the escapes \f \n \r \t \v \0 \cX \xHH \uHHHH \u{...}. Refused when the
// expression is compiled: lookaround, backreferences, named groups, Unicode property
// escapes, and character classes with characters beyond ASCII.
//
// Matching works on bytes. The texts URL patterns match (URL components) are ASCII, where
// bytes and characters coincide; literal non-ASCII characters match their UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace hlasivo::url {

class EcmaRegex {
 public:
  // Captures of one match: index 0 is the whole match, then one per capturing group in
  // order of their opening parenthesis; a group that took no part is absent.
  using Captures = std::vector<std::optional<std::string_view>>;

  static Result<EcmaRegex> compile(std::string_view pattern);

  // Like RegExp.prototype.exec with lastIndex 0: the leftmost match, preferring what a
  // backtracking matcher would find first; nothing when there is no match.
  std::optional<Captures> exec(std::string_view input) const;

  size_t groupCount() const { return groups_; }

  struct Inst {
    enum class Op : uint8_t { Byte, Class, Any, Split, Jmp, Save, Clear, Begin, End, WordB, NotWordB, Match };
    Op op;
    uint8_t byte = 0;
    int x = 0;  // Split (preferred) / Jmp target; Save slot; Clear first group; Class index
    int y = 0;  // Split other target; Clear last group
  };

 private:
  std::vector<Inst> prog_;
  std::vector<std::vector<bool>> classes_;  // 256 entries each
  size_t groups_ = 0;
};

}  // namespace hlasivo::url
