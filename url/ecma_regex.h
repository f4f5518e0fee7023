// A small regular-expression engine with ECMAScript syntax for URL patterns: the "u" flag's
// stricter grammar, or the "v" flag's, which patterns use. It runs as a Pike VM: time is
// linear in the input for a given expression and no recursion depends on the input, so a
// hostile page address cannot exhaust the stack. Captures follow backtracking (first-match)
// priority as in JavaScript.
//
// Supported: literals, ".", character classes with ranges and \d \w \s (and negations),
// \b \B ^ $, groups and (?:...), "|", the quantifiers * + ? {n} {n,} {n,m} and their lazy
// forms, and the escapes \f \n \r \t \v \0 \cX \xHH \uHHHH \u{...}. With the "v" flag's
// grammar, classes also nest ("[[a-z]\d]", "[^[^a]]") and combine by subtraction ("[\w--_]")
// and intersection ("[\d&&[0-4]]"); each class is worked out into one set of characters when
// the expression is compiled. Refused when the expression is compiled: lookaround,
// backreferences, named groups, Unicode property escapes, strings in classes (\q{...}), and
// character classes with characters beyond ASCII.
//
// Input is UTF-8 and is matched by code point, as JavaScript's "u" and "v" modes do (a byte
// that is not valid UTF-8 reads as U+FFFD); capture positions are byte offsets.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/result.h"

namespace hlasivo::url {

class EcmaRegex {
 public:
  // Captures of one match: index 0 is the whole match, then one per capturing group in
  // order of their opening parenthesis; a group that took no part is absent.
  using Captures = std::vector<std::optional<std::string_view>>;

  // The grammar of the "u" flag, or of the "v" flag (classes nest and take "--" and "&&"; the
  // characters ( ) [ ] { } / - | must be escaped in them, and doubled punctuation such as
  // "&&" or "!!" is reserved there).
  enum class Syntax { Unicode, UnicodeSets };

  static Result<EcmaRegex> compile(std::string_view pattern, Syntax syntax = Syntax::Unicode);

  // Like RegExp.prototype.exec with lastIndex 0: the leftmost match, preferring what a
  // backtracking matcher would find first; nothing when there is no match.
  std::optional<Captures> exec(std::string_view input) const;

  size_t groupCount() const { return groups_; }

  struct Inst {
    enum class Op : uint8_t {
      Char,
      Class,
      Any,
      Split,
      Jmp,
      Save,
      Clear,
      Mark,
      Check,
      Begin,
      End,
      WordB,
      NotWordB,
      Match
    };
    Op op;
    uint32_t cp = 0;  // Char
    int x = 0;        // Split (preferred) / Jmp target; Save, Mark, Check slot; Clear first group; Class index
    int y = 0;        // Split other target; Clear last group
  };

  // A character class: ASCII members one by one; beyond ASCII only whole groups (the
  // characters \s counts as white space, and all others), which is all that \S, \D, \W,
  // negated classes of ASCII members, and unions, intersections and differences of these can
  // name.
  struct CharSet {
    std::bitset<128> ascii;
    bool spaces = false;
    bool other = false;
    void flip() {
      ascii.flip();
      spaces = !spaces;
      other = !other;
    }
    void unite(const CharSet& o) {
      ascii |= o.ascii;
      spaces = spaces || o.spaces;
      other = other || o.other;
    }
    void intersect(const CharSet& o) {
      ascii &= o.ascii;
      spaces = spaces && o.spaces;
      other = other && o.other;
    }
    void subtract(const CharSet& o) {
      ascii &= ~o.ascii;
      spaces = spaces && !o.spaces;
      other = other && !o.other;
    }
    bool contains(uint32_t c) const;
  };

 private:
  std::vector<Inst> prog_;
  std::vector<CharSet> classes_;
  size_t groups_ = 0;
  size_t slots_ = 2;       // capture slots, then one per optional repetition that could match empty
  bool anchored_ = false;  // starts with "^": only a match from the first position counts
};

}  // namespace hlasivo::url
