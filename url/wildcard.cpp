#include "url/wildcard.h"

#include <cstdint>
#include <optional>
#include <string>

namespace hlasivo::url {
namespace {

// Labels and patterns are compared by code point (UTF-8 sequences taken whole).
size_t sequenceLength(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return i + n <= s.size() ? n : 1;
}

uint32_t codePointAt(std::string_view s, size_t i, size_t* length) {
  *length = sequenceLength(s, i);
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (*length == 1) return b0;
  uint32_t cp = b0 & (0x7F >> *length);
  for (size_t k = 1; k < *length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Matches the bracket expression starting at pattern[p] == '[' against code point c.
// Returns the index just past the closing ']', or nothing when the bracket is unclosed
// (then the '[' is an ordinary character). *matched tells whether c is in the set.
std::optional<size_t> matchBracket(std::string_view pattern, size_t p, uint32_t c, bool* matched) {
  size_t i = p + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) {
      *matched = found != negate;
      return i + 1;
    }
    first = false;
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    size_t len;
    const uint32_t lo = codePointAt(pattern, i, &len);
    i += len;
    uint32_t hi = lo;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
      hi = codePointAt(pattern, i, &len);
      i += len;
    }
    if (lo <= c && c <= hi) found = true;
  }
  return std::nullopt;
}

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view label) {
  // Iterative matching with one backtrack point: the most recent "*".
  size_t p = 0, s = 0;
  std::optional<size_t> starP, starS;
  while (s < label.size()) {
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        starP = ++p;
        starS = s;
        continue;
      }
      size_t len;
      const uint32_t c = codePointAt(label, s, &len);
      if (pc == '?') {
        ++p;
        s += len;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        if (auto next = matchBracket(pattern, p, c, &matched)) {
          if (matched) {
            p = *next;
            s += len;
            continue;
          }
        } else if (c == '[') {
          ++p;
          s += len;
          continue;
        }
      } else {
        size_t q = p;
        if (pc == '\\') {
          if (p + 1 == pattern.size()) return false;  // a trailing escape matches nothing
          ++q;
        }
        size_t plen;
        if (codePointAt(pattern, q, &plen) == c) {
          p = q + plen;
          s += len;
          continue;
        }
      }
    }
    if (!starP) return false;
    p = *starP;
    s = *starS + sequenceLength(label, *starS);
    starS = s;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace hlasivo::url
