// URL Pattern: code points and the tokenizer.
#include <unicode/uchar.h>

#include "url/percent.h"
#include "url/url_pattern_internal.h"

namespace hlasivo::url::detail {

// Converts between UTF-8 and code points, and splits a pattern into tokens in one left-to-right
// scan. Token positions are code point offsets, so slicing by them needs the toCodePoints() form
// of the text, with toUtf8() turning slices back. On malformed syntax the policy decides between
// failing and recording the offending character as InvalidChar. A successful list ends with an End
// token.
std::u32string toCodePoints(std::string_view utf8) {
  const std::string valid = utf8Lossy(utf8);
  std::u32string out;
  for (size_t i = 0; i < valid.size();) {
    const auto b0 = static_cast<unsigned char>(valid[i]);
    int extra = b0 < 0x80 ? 0 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    // The lead byte keeps fewer bits the longer the sequence: one extra byte gives the mask 0x1F,
    // so C3 A9 becomes 0x03 << 6 | 0x29 = 0xE9.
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

// URL Pattern: is a valid name code point.
bool isValidNameCodePoint(char32_t cp, bool first) {
  if (cp == '$' || cp == '_') return true;
  // Digits can't start a name, so ":8080" holds none while ":a1" does. The zero-width joiner and
  // non-joiner are accepted only after the first character.
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

// URL Pattern: tokenize.
Result<std::vector<Token>> tokenize(const std::u32string& in, Policy policy) {
  std::vector<Token> tokens;
  const size_t n = in.size();
  size_t i = 0;
  std::string failure;
  // A tokenizing error: strict parsing fails; lenient parsing records the characters from
  // `at` up to `next` as an invalid-char token and carries on at `next`.
  const auto error = [&](size_t next, size_t at, const char* why) {
    // In strict mode i does not move; the loop ends because failure is set, so callers must leave
    // the current step with continue.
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
      // The token's index is that of the backslash, its value the character after it.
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
      // In lenient mode error() has already moved i, and break leaves only the inner loop. Without
      // this flag the depth check below would report a second error and skip another character.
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
          // Both characters are copied together so that "\)" doesn't close the group.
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
          // Inner parentheses must start with "(?": "(a(?:b))" gives the value "a(?:b)", with
          // depth going 1, 2, 1, 0.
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
  // Gives the last component its end position and keeps the list from being empty, which
  // safeToken() relies on when it falls back to the last token.
  tokens.push_back({TokenType::End, n, ""});
  return tokens;
}

}  // namespace hlasivo::url::detail
