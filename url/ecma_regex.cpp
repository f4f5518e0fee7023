/*
 * Compiles a JavaScript-style regular expression to a small instruction program and runs it over
 * UTF-8 input without backtracking. RegexParser turns the pattern into a Node tree, keeping the
 * first error it meets. Compiler flattens that tree into instructions plus a table of character
 * sets. EcmaRegex::compile joins the two and sizes the slot block that exec gives each thread: two
 * slots per group, group 0 being the whole match, then the progress slots for empty-loop checks.
 * exec advances all threads one character at a time, and their order in the list decides which
 * match wins.
 */
#include "url/ecma_regex.h"

#include <memory>

namespace hlasivo::url {
namespace {

using Op = EcmaRegex::Inst::Op;
using CharSet = EcmaRegex::CharSet;

// Shared by groups and nested classes. The outermost disjunction is depth 0, so 64 nested groups
// parse and the 65th fails. Compiler recurses over the same tree, so this limit bounds its stack
// use as well.
constexpr int kMaxDepth = 64;
// Counted in instructions. Counted repeats copy their atom, so a short pattern such as
// (?:a{1000}){1000} would otherwise unroll to a million instructions. It also bounds the work exec
// does per input character.
constexpr size_t kMaxProgram = 50000;
constexpr int kMaxRepeat = 1000;

// One tree type for all kinds; `kind` decides which fields mean something. Group and Repeat have
// exactly one child, Concat and Alt a list. An empty alternative, as in (a|), is a Concat without
// children and emits no instructions.
struct Node {
  enum class Kind { Empty, Literal, Set, Any, Begin, End, WordB, NotWordB, Group, Concat, Alt, Repeat };
  Kind kind = Kind::Empty;
  uint32_t literal = 0;  // Literal: one code point
  CharSet set;           // Set
  int group = -1;        // Group: capture index, or -1 for (?:...)
  int min = 0, max = 0;  // Repeat: max -1 means unbounded
  bool greedy = true;
  // The default 0..-1 is an empty range, meaning there are no captures to clear between passes.
  int firstGroup = 0, lastGroup = -1;  // Repeat: the capture indexes inside the atom
  std::vector<std::unique_ptr<Node>> children;
};
using NodePtr = std::unique_ptr<Node>;

NodePtr makeNode(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked isHex first. Setting bit 0x20 folds upper case to lower, so 'F'
// becomes 'f' and gives 5 + 10 = 15.
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isSyntaxChar(char c) {
  switch (c) {
    case '^':
    case '$':
    case '\\':
    case '.':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '|': return true;
    default: return false;
  }
}

// The letter is folded to lower case to pick the set, and an upper-case letter then flips it.
// Flipping must come last, since \W is the complement of the finished \w set. Callers check
// isClassEscape first.
CharSet classEscapeSet(char c) {
  CharSet s;
  switch (c | 0x20) {
    case 'd':
      for (int b = '0'; b <= '9'; ++b) s.ascii.set(static_cast<size_t>(b));
      break;
    case 'w':
      for (int b = 0; b < 128; ++b)
        if (isWordByte(static_cast<unsigned char>(b))) s.ascii.set(static_cast<size_t>(b));
      break;
    case 's':
      for (char b : std::string_view(" \t\n\v\f\r")) s.ascii.set(static_cast<unsigned char>(b));
      // The ASCII bits cover only the six ASCII space characters; this flag stands for the spaces
      // from U+00A0 up, which contains() lists.
      s.spaces = true;
      break;
  }
  if (c >= 'A' && c <= 'Z') s.flip();
  return s;
}

// Reads the code point at input[i] and its length; a byte that starts no valid UTF-8
// sequence reads as U+FFFD of length 1.
uint32_t decodeAt(std::string_view input, size_t i, size_t* length) {
  const auto b0 = static_cast<unsigned char>(input[i]);
  *length = 1;
  if (b0 < 0x80) return b0;
  size_t extra;
  uint32_t cp, min;
  // Lead bytes C0 and C1 could only begin overlong forms, and F5 and above would exceed U+10FFFF,
  // so both fall through to U+FFFD. `min` is the smallest code point that needs this many bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF)
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  else
    return 0xFFFD;
  // The last continuation byte sits at i + extra, so that index must be inside the input. A
  // truncated sequence reads as U+FFFD of length 1, and its remaining bytes are then read one by
  // one.
  if (i + extra >= input.size()) return 0xFFFD;
  for (size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(input[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 and F0 can still begin overlong forms: E0 80 80 decodes to 0, below 0x800, and is refused.
  // The length stays 1 on every failure, so a caller stepping by it moves forward.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  *length = extra + 1;
  return cp;
}

// The characters a class with the "v" flag's grammar must escape, the punctuation it
// reserves when doubled ("&&", "!!", ...), and the punctuation it lets be escaped.
bool isClassSetSyntaxChar(char c) {
  return c != '\0' && std::string_view("()[]{}/-\\|").find(c) != std::string_view::npos;
}
bool isClassSetReservedDoublePunctuator(char c) {
  return c != '\0' && std::string_view("&!#$%*+,.:;<=>?@^`~").find(c) != std::string_view::npos;
}
bool isClassSetReservedPunctuator(char c) {
  return c != '\0' && std::string_view("&-!#%,:;<=>@`~").find(c) != std::string_view::npos;
}
bool isClassEscape(char c) { return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S'; }

// Recursive descent over the pattern: disjunction calls alternative, which calls term, which calls
// quantifier and, for a group, disjunction again. One cursor, pos_, is shared by all of them.
// After any failure error_ is set, and the tree built so far must not be used.
class RegexParser {
 public:
  RegexParser(std::string_view p, EcmaRegex::Syntax syntax)
      : p_(p), unicodeSets_(syntax == EcmaRegex::Syntax::UnicodeSets) {}

  Result<NodePtr> parse() {
    auto node = disjunction(0);
    if (!error_.empty()) return makeError(error_);
    // disjunction stops early only at a ')' that no open group claims, so leftover text here means
    // exactly that error.
    if (pos_ < p_.size()) return makeError("unmatched ')' in regular expression");
    return node;
  }
  int groups() const { return groups_; }

 private:
  bool atEnd() const { return pos_ >= p_.size(); }
  // Gives '\0' past the end, the same value a NUL byte in the pattern gives. Loops that must tell
  // the two apart also test atEnd().
  char peek(size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : '\0'; }
  NodePtr failWith(std::string message) {
    // The first message wins, because later ones would only be consequences of it. Moving the
    // cursor to the end makes the loops in the callers stop, and the null result lets a NodePtr
    // method fail in one return statement.
    if (error_.empty()) error_ = std::move(message);
    pos_ = p_.size();
    return nullptr;
  }

  NodePtr disjunction(int depth) {
    if (depth > kMaxDepth) return failWith("regular expression nested too deeply");
    auto first = alternative(depth);
    // A single alternative is returned as it is, without an Alt node around it.
    if (peek() != '|' || !error_.empty()) return first;
    auto alt = makeNode(Node::Kind::Alt);
    alt->children.push_back(std::move(first));
    while (error_.empty() && !atEnd() && peek() == '|') {
      ++pos_;
      alt->children.push_back(alternative(depth));
    }
    return alt;
  }

  NodePtr alternative(int depth) {
    auto seq = makeNode(Node::Kind::Concat);
    // Stops before '|' and ')' without consuming them; disjunction handles the first and the group
    // case in term the second. An error leaves a partial sequence that is still returned, so
    // callers must look at error_ rather than at the pointer.
    while (error_.empty() && !atEnd() && peek() != '|' && peek() != ')') {
      auto t = term(depth);
      if (!t) break;
      seq->children.push_back(std::move(t));
    }
    return seq;
  }

  // Reads one character of the pattern (a whole UTF-8 sequence) as its code point.
  uint32_t readCodePoint() {
    const auto b0 = static_cast<unsigned char>(p_[pos_++]);
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. For E2 82 AC the value goes 0x02, 0x82, 0x20AC. Unlike decodeAt, this does not
    // validate the sequence. At least one byte must be left when it is called.
    uint32_t cp = b0 & (0x3F >> extra);
    while (extra-- > 0 && pos_ < p_.size()) cp = (cp << 6) | (static_cast<unsigned char>(p_[pos_++]) & 0x3F);
    return cp;
  }

  // After a backslash: a character escape giving one code point, or nothing with error_ set.
  std::optional<uint32_t> characterEscape(bool inClass) {
    if (atEnd()) {
      failWith("\\ at end of regular expression");
      return std::nullopt;
    }
    const char c = p_[pos_++];
    switch (c) {
      case 'f': return 0x0C;
      case 'n': return 0x0A;
      case 'r': return 0x0D;
      case 't': return 0x09;
      case 'v': return 0x0B;
      case '0':
        // \0 means NUL only when no digit follows; \01 would look like an octal escape and is an
        // error.
        if (isDigit(peek())) break;
        return 0;
      case 'c':
        // Both letter cases give the same control character: 'J' is 74 and 'j' is 106, and both
        // leave 10, a line feed.
        if ((peek() | 0x20) >= 'a' && (peek() | 0x20) <= 'z') return static_cast<uint32_t>(p_[pos_++] % 32);
        break;
      case 'x':
        if (isHex(peek()) && isHex(peek(1))) {
          const uint32_t v = static_cast<uint32_t>(hexValue(peek()) * 16 + hexValue(peek(1)));
          pos_ += 2;
          return v;
        }
        break;
      case 'u': return unicodeEscape();
      case '-':
        // \- and \b as backspace exist only inside a class. Outside one, \- is an error, and term
        // has already taken \b as a word boundary before calling here.
        if (inClass) return '-';
        break;
      case 'b':
        if (inClass) return 0x08;
        break;
      case '/': return '/';
      case 'p':
      case 'P':
        failWith("Unicode property escapes are not supported in URL pattern regular expressions");
        return std::nullopt;
      case 'k':
        failWith("named backreferences are not supported in URL pattern regular expressions");
        return std::nullopt;
      default:
        if (isSyntaxChar(c)) return static_cast<unsigned char>(c);
        if (c >= '1' && c <= '9') {
          failWith("backreferences are not supported in URL pattern regular expressions");
          return std::nullopt;
        }
        break;
    }
    failWith(std::string("invalid escape \\") + c + " in regular expression");
    return std::nullopt;
  }

  std::optional<uint32_t> unicodeEscape() {
    // Checks all four digits before consuming any, so a failed attempt leaves the cursor where it
    // was.
    auto hex4 = [&]() -> std::optional<uint32_t> {
      for (size_t i = 0; i < 4; ++i)
        if (!isHex(peek(i))) return std::nullopt;
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v * 16 + static_cast<uint32_t>(hexValue(p_[pos_++]));
      return v;
    };
    if (peek() == '{') {
      size_t i = 1;
      // The loop stops as soon as the value passes 0x10FFFF, so a long run of digits cannot
      // overflow 32 bits. It then fails below, since the value is too large. Leading zeros are
      // accepted in any number.
      uint32_t v = 0;
      while (isHex(peek(i)) && v <= 0x10FFFF) v = v * 16 + static_cast<uint32_t>(hexValue(peek(i++)));
      if (i == 1 || peek(i) != '}' || v > 0x10FFFF) {
        failWith("invalid \\u{...} escape in regular expression");
        return std::nullopt;
      }
      pos_ += i + 1;
      // decodeAt gives no surrogate for any input, so a literal holding one could not match.
      if (v >= 0xD800 && v <= 0xDFFF) {
        failWith("lone surrogates are not supported in URL pattern regular expressions");
        return std::nullopt;
      }
      return v;
    }
    auto hi = hex4();
    if (!hi) {
      failWith("invalid \\u escape in regular expression");
      return std::nullopt;
    }
    if (*hi >= 0xD800 && *hi <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const size_t save = pos_;
      pos_ += 2;
      auto lo = hex4();
      if (lo && *lo >= 0xDC00 && *lo <= 0xDFFF) return 0x10000 + ((*hi - 0xD800) << 10) + (*lo - 0xDC00);
      pos_ = save;
    }
    if (*hi >= 0xD800 && *hi <= 0xDFFF) {
      failWith("lone surrogates are not supported in URL pattern regular expressions");
      return std::nullopt;
    }
    return hi;
  }

  NodePtr literal(uint32_t cp) {
    auto n = makeNode(Node::Kind::Literal);
    n->literal = cp;
    return n;
  }

  // Class grammar without set operations, entered just after the "[". All members are gathered
  // into one set, and "[]" ends at once with an empty one. Returns null when error_ is set.
  NodePtr characterClass() {
    auto n = makeNode(Node::Kind::Set);
    bool negate = false;
    if (peek() == '^') {
      negate = true;
      ++pos_;
    }
    // One class atom: a single code point, or a whole set from \d \w \s and their negations.
    struct Atom {
      std::optional<uint32_t> cp;
      CharSet set;
    };
    auto atom = [&]() -> std::optional<Atom> {
      if (peek() == '\\') {
        ++pos_;
        const char e = peek();
        if (isClassEscape(e)) {
          ++pos_;
          return Atom{std::nullopt, classEscapeSet(e)};
        }
        auto cp = characterEscape(true);
        if (!cp) return std::nullopt;
        return Atom{cp, {}};
      }
      return Atom{readCodePoint(), {}};
    };
    while (error_.empty()) {
      if (atEnd()) return failWith("unterminated character class in regular expression");
      if (peek() == ']') {
        ++pos_;
        break;
      }
      auto a = atom();
      if (!a) return nullptr;
      // A '-' right before the closing ']' is an ordinary member, so [a-] holds 'a' and '-'. In
      // [a-f] the hyphen joins the atoms on both sides.
      if (peek() == '-' && peek(1) != ']' && pos_ + 1 < p_.size()) {
        ++pos_;
        auto b = atom();
        if (!b) return nullptr;
        if (!a->cp || !b->cp) return failWith("invalid character class range in regular expression");
        if (*a->cp > *b->cp) return failWith("character class range out of order in regular expression");
        // Testing the upper end is enough, because the lower end was just shown not to exceed it.
        // A CharSet has separate bits only for ASCII, so a class cannot name a single character
        // above 0x7F.
        if (*b->cp > 0x7F)
          return failWith("non-ASCII character classes are not supported in URL pattern regular expressions");
        for (uint32_t c = *a->cp; c <= *b->cp; ++c) n->set.ascii.set(c);
        continue;
      }
      if (a->cp) {
        if (*a->cp > 0x7F)
          return failWith("non-ASCII character classes are not supported in URL pattern regular expressions");
        n->set.ascii.set(*a->cp);
      } else {
        n->set.unite(a->set);
      }
    }
    // Negation applies to the finished union, so [^a\d] excludes both 'a' and the digits.
    if (negate) n->set.flip();
    return n;
  }

  // ---- Classes with the "v" flag's grammar ----

  // One operand of such a class: a nested class, a class escape (\d \w \s and their
  // negations), or one character, which `single` then holds.
  struct ClassOperand {
    CharSet set;
    std::optional<uint32_t> single;
  };

  std::optional<ClassOperand> classSetCharacter(uint32_t cp) {
    if (cp > 0x7F) {
      failWith("non-ASCII character classes are not supported in URL pattern regular expressions");
      return std::nullopt;
    }
    ClassOperand operand{{}, cp};
    operand.set.ascii.set(cp);
    return operand;
  }

  // Reads one operand and leaves the cursor after it. The hyphen of a range and the "--" and "&&"
  // operators belong to classSetContents, so meeting one of them here means it stands where an
  // operand was expected.
  std::optional<ClassOperand> classSetOperand(int depth) {
    if (atEnd()) {
      failWith("unterminated character class in regular expression");
      return std::nullopt;
    }
    const char c = peek();
    if (c == '[') {
      ++pos_;
      auto nested = classSetContents(depth + 1);
      if (!nested) return std::nullopt;
      return ClassOperand{*nested, std::nullopt};
    }
    if (c == '\\') {
      const char e = peek(1);
      // Tried before characterEscape, which would reject \d, \w and \s because they stand for sets
      // rather than single code points.
      if (isClassEscape(e)) {
        pos_ += 2;
        return ClassOperand{classEscapeSet(e), std::nullopt};
      }
      if (e == 'q') {
        failWith("strings in character classes (\\q{...}) are not supported in URL pattern regular expressions");
        return std::nullopt;
      }
      ++pos_;
      if (isClassSetReservedPunctuator(e)) {
        ++pos_;
        return classSetCharacter(static_cast<unsigned char>(e));
      }
      auto cp = characterEscape(true);
      if (!cp) return std::nullopt;
      return classSetCharacter(*cp);
    }
    if (isClassSetSyntaxChar(c)) {
      failWith(std::string("'") + c + "' must be escaped in a character class of a regular expression");
      return std::nullopt;
    }
    if (peek(1) == c && isClassSetReservedDoublePunctuator(c)) {
      failWith(std::string("'") + c + c + "' is reserved in a character class of a regular expression");
      return std::nullopt;
    }
    return classSetCharacter(readCodePoint());
  }

  // The contents of a class after its "[", through its "]": a union of characters, ranges and
  // operands, or operands joined by "--" (subtraction) or "&&" (intersection), never both kinds.
  // The class becomes one set here, so matching sees no set operations.
  std::optional<CharSet> classSetContents(int depth) {
    if (depth > kMaxDepth) {
      failWith("regular expression nested too deeply");
      return std::nullopt;
    }
    const bool negate = peek() == '^';
    if (negate) ++pos_;
    CharSet set;
    const auto atOperator = [&](char op) { return peek() == op && peek(1) == op; };
    if (peek() != ']') {
      auto item = classSetOperand(depth);
      if (!item) return std::nullopt;
      // Whatever follows the first operand settles the form of the whole class. A range is not an
      // operand of a set operation: [a-z--b] is read as a union and then rejected, while
      // [[a-z]--b] works.
      if (atOperator('-') || atOperator('&')) {
        const char op = peek();
        set = item->set;
        // Operators apply from left to right: [\w--\d--_] takes away the digits, then the
        // underscore, leaving the letters. A different operator ends the loop and is reported
        // below as a mix.
        while (atOperator(op)) {
          pos_ += 2;
          if (op == '&' && peek() == '&') {
            failWith("'&&&' in a character class of a regular expression");
            return std::nullopt;
          }
          auto next = classSetOperand(depth);
          if (!next) return std::nullopt;
          if (op == '-')
            set.subtract(next->set);
          else
            set.intersect(next->set);
        }
      } else {
        for (;;) {
          // Only a single character can start a range. In [\d-a] the set \d is added by itself,
          // and the '-' is then refused as an operand because it needs escaping.
          if (item->single && peek() == '-' && peek(1) != '-') {
            ++pos_;
            auto to = classSetOperand(depth);
            if (!to) return std::nullopt;
            if (!to->single) {
              failWith("invalid character class range in regular expression");
              return std::nullopt;
            }
            if (*item->single > *to->single) {
              failWith("character class range out of order in regular expression");
              return std::nullopt;
            }
            // classSetCharacter has already refused everything above 0x7F, so both ends index the
            // ASCII bits.
            for (uint32_t c = *item->single; c <= *to->single; ++c) set.ascii.set(c);
          } else {
            set.unite(item->set);
          }
          if (peek() == ']' || atEnd()) break;
          if (atOperator('-') || atOperator('&')) {
            failWith("a character class mixes a union with a set operation in regular expression");
            return std::nullopt;
          }
          item = classSetOperand(depth);
          if (!item) return std::nullopt;
        }
      }
    }
    if (atEnd()) {
      failWith("unterminated character class in regular expression");
      return std::nullopt;
    }
    if (peek() != ']') {
      failWith("a character class mixes set operations in regular expression");
      return std::nullopt;
    }
    ++pos_;
    if (negate) set.flip();
    return set;
  }

  NodePtr term(int depth) {
    // Groups opened while the atom is parsed get the numbers from groupsBefore + 1 to groups_. A
    // quantifier needs that range to clear them at each pass.
    const int groupsBefore = groups_;
    const char c = peek();
    NodePtr atom;
    bool quantifiable = true;
    switch (c) {
      case '^':
        ++pos_;
        atom = makeNode(Node::Kind::Begin);
        quantifiable = false;
        break;
      case '$':
        ++pos_;
        atom = makeNode(Node::Kind::End);
        quantifiable = false;
        break;
      case '.':
        ++pos_;
        atom = makeNode(Node::Kind::Any);
        break;
      case '[':
        ++pos_;
        if (unicodeSets_) {
          // Each nested class adds one more level, counted together with the groups around it.
          auto set = classSetContents(depth + 1);
          if (!set) return nullptr;
          atom = makeNode(Node::Kind::Set);
          atom->set = *set;
        } else {
          atom = characterClass();
        }
        break;
      case '(': {
        ++pos_;
        int index = -1;
        if (peek() == '?') {
          if (peek(1) == ':') {
            pos_ += 2;
          } else if (peek(1) == '=' || peek(1) == '!' || (peek(1) == '<' && (peek(2) == '=' || peek(2) == '!'))) {
            return failWith("lookaround assertions are not supported in URL pattern regular expressions");
          } else if (peek(1) == '<') {
            return failWith("named groups are not supported in URL pattern regular expressions");
          } else {
            return failWith("invalid group in regular expression");
          }
        } else {
          // Numbered before the contents are parsed, so groups count by their opening parenthesis:
          // in ((a)b) the outer group is 1 and the inner one 2.
          index = ++groups_;
        }
        auto inner = disjunction(depth + 1);
        // disjunction may return a partial tree after an error, so the pointer alone does not show
        // failure.
        if (!error_.empty()) return nullptr;
        if (peek() != ')') return failWith("unterminated group in regular expression");
        ++pos_;
        atom = makeNode(Node::Kind::Group);
        atom->group = index;
        atom->children.push_back(std::move(inner));
        break;
      }
      case '\\': {
        ++pos_;
        const char e = peek();
        if (e == 'b' || e == 'B') {
          ++pos_;
          atom = makeNode(e == 'b' ? Node::Kind::WordB : Node::Kind::NotWordB);
          quantifiable = false;
        } else if (isClassEscape(e)) {
          ++pos_;
          atom = makeNode(Node::Kind::Set);
          atom->set = classEscapeSet(e);
        } else {
          auto cp = characterEscape(false);
          if (!cp) return nullptr;
          atom = literal(*cp);
        }
        break;
      }
      case '*':
      case '+':
      case '?':
      case '{': return failWith("nothing to repeat in regular expression");
      case ']':
      case '}': return failWith(std::string("lone '") + c + "' in regular expression");
      default: atom = literal(readCodePoint()); break;
    }
    if (!atom) return nullptr;
    return quantifier(std::move(atom), quantifiable, groupsBefore + 1);
  }

  // Returns the atom unchanged when no quantifier follows; otherwise wraps it in a Repeat. {3}
  // gives min and max 3, {2,} leaves max at -1, and {,5} is an error because the lower bound is
  // required.
  NodePtr quantifier(NodePtr atom, bool quantifiable, int firstGroup) {
    int min, max;
    const char c = peek();
    if (c == '*') {
      min = 0, max = -1, ++pos_;
    } else if (c == '+') {
      min = 1, max = -1, ++pos_;
    } else if (c == '?') {
      min = 0, max = 1, ++pos_;
    } else if (c == '{') {
      ++pos_;
      auto number = [&]() -> std::optional<int> {
        if (!isDigit(peek())) return std::nullopt;
        long v = 0;
        while (isDigit(peek())) {
          v = v * 10 + (p_[pos_++] - '0');
          // Clamping keeps long digit runs from overflowing. The clamped value is still far above
          // kMaxRepeat, so it is rejected below.
          if (v > 1000000) v = 1000000;
        }
        return static_cast<int>(v);
      };
      auto lo = number();
      if (!lo) return failWith("incomplete quantifier in regular expression");
      min = max = *lo;
      if (peek() == ',') {
        ++pos_;
        if (peek() == '}') {
          max = -1;
        } else {
          auto hi = number();
          if (!hi) return failWith("incomplete quantifier in regular expression");
          max = *hi;
        }
      }
      if (peek() != '}') return failWith("incomplete quantifier in regular expression");
      ++pos_;
      if (max != -1 && max < min) return failWith("numbers out of order in {} quantifier of regular expression");
      if (min > kMaxRepeat || max > kMaxRepeat)
        return failWith("quantifier too large in URL pattern regular expression");
    } else {
      return atom;
    }
    // Reached only when a quantifier was read, so ^, $, \b and \B are valid alone and fail when
    // repeated.
    if (!quantifiable) return failWith("nothing to repeat in regular expression");
    auto rep = makeNode(Node::Kind::Repeat);
    rep->min = min;
    rep->max = max;
    if (peek() == '?') {
      rep->greedy = false;
      ++pos_;
    }
    rep->firstGroup = firstGroup;
    rep->lastGroup = groups_;
    rep->children.push_back(std::move(atom));
    // A quantifier cannot follow another: a** fails, while a*? has already consumed its '?' as the
    // lazy mark.
    if (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{')
      return failWith("nothing to repeat in regular expression");
    return rep;
  }

  std::string_view p_;
  bool unicodeSets_;
  size_t pos_ = 0;
  int groups_ = 0;
  std::string error_;
};

// Walks the tree and appends instructions to a program owned by the caller. Jump targets are
// indexes into that program, because references would not survive its growth. Forward targets are
// filled in once known. The first progress slot must be set before compile, or progress slots
// would overlap the capture slots.
class Compiler {
 public:
  Compiler(std::vector<EcmaRegex::Inst>& prog, std::vector<CharSet>& classes) : prog_(prog), classes_(classes) {}
  bool ok() const { return prog_.size() <= kMaxProgram; }
  int progressSlots() const { return progressSlots_; }
  void setFirstProgressSlot(int slot) { nextProgressSlot_ = slot; }

  int emit(Op op, int x = 0, int y = 0, uint32_t cp = 0) {
    prog_.push_back({op, cp, x, y});
    return static_cast<int>(prog_.size()) - 1;
  }
  int here() const { return static_cast<int>(prog_.size()); }

  void compile(const Node& n) {
    // Once the program is too large, the rest of the tree is skipped. Targets may then be
    // incomplete, so the caller must check ok() and discard the program.
    if (!ok()) return;
    switch (n.kind) {
      case Node::Kind::Empty: break;
      case Node::Kind::Literal: emit(Op::Char, 0, 0, n.literal); break;
      case Node::Kind::Set:
        classes_.push_back(n.set);
        emit(Op::Class, static_cast<int>(classes_.size()) - 1);
        break;
      case Node::Kind::Any: emit(Op::Any); break;
      case Node::Kind::Begin: emit(Op::Begin); break;
      case Node::Kind::End: emit(Op::End); break;
      case Node::Kind::WordB: emit(Op::WordB); break;
      case Node::Kind::NotWordB: emit(Op::NotWordB); break;
      case Node::Kind::Group:
        // Group g stores its start in slot 2*g and its end in slot 2*g + 1. Group -1 emits no
        // Save, and slots 0 and 1 are written by the code that EcmaRegex::compile adds around the
        // tree.
        if (n.group > 0) emit(Op::Save, 2 * n.group);
        compile(*n.children[0]);
        if (n.group > 0) emit(Op::Save, 2 * n.group + 1);
        break;
      case Node::Kind::Concat:
        for (const auto& c : n.children) compile(*c);
        break;
      // Each alternative but the last gets a Split before it and a Jmp after it. For a|b|c: 1
      // Split 2,4; 2 a; 3 Jmp 8; 4 Split 5,7; 5 b; 6 Jmp 8; 7 c. x is the earlier alternative, so
      // it is preferred.
      case Node::Kind::Alt: {
        std::vector<int> jumps;
        for (size_t i = 0; i < n.children.size(); ++i) {
          if (i + 1 < n.children.size()) {
            const int split = emit(Op::Split);
            prog_[split].x = here();
            compile(*n.children[i]);
            jumps.push_back(emit(Op::Jmp));
            prog_[split].y = here();
          } else {
            compile(*n.children[i]);
          }
        }
        for (int j : jumps) prog_[j].x = here();
        break;
      }
      case Node::Kind::Repeat: repeat(n); break;
    }
  }

 private:
  // Tells whether a node can match without consuming input, which is when a repeat of it needs the
  // progress check. Anchors and word boundaries fall to the default and count as empty.
  static bool nullable(const Node& n) {
    switch (n.kind) {
      case Node::Kind::Literal:
      case Node::Kind::Set:
      case Node::Kind::Any: return false;
      case Node::Kind::Group: return nullable(*n.children[0]);
      case Node::Kind::Concat:
        for (const auto& c : n.children)
          if (!nullable(*c)) return false;
        return true;
      case Node::Kind::Alt:
        for (const auto& c : n.children)
          if (nullable(*c)) return true;
        return false;
      case Node::Kind::Repeat: return n.min == 0 || nullable(*n.children[0]);
      default: return true;
    }
  }

  // One pass through the atom; captures inside it restart at every pass, as in JavaScript.
  // An optional pass (beyond the minimum) that consumes nothing fails, as JavaScript's
  // empty check has it: `progress` is the slot remembering where the pass began.
  void body(const Node& n, int progress = -1) {
    if (progress >= 0) emit(Op::Mark, progress);
    // Without this, (?:(a)|b)* on "ab" would still report "a" for group 1, although the last pass
    // matched "b". Clearing at the start of the second pass leaves the group unset.
    if (n.lastGroup >= n.firstGroup) emit(Op::Clear, n.firstGroup, n.lastGroup);
    compile(*n.children[0]);
    if (progress >= 0) emit(Op::Check, progress);
  }
  int progressSlotFor(const Node& n) {
    if (!nullable(*n.children[0])) return -1;
    // Every emitted copy of a repeat takes its own slot, including copies made when an enclosing
    // repeat unrolls it. The optional passes of one copy share that slot.
    ++progressSlots_;
    return nextProgressSlot_++;
  }
  // A Split whose preferred branch is the next instruction when greedy.
  int split() { return emit(Op::Split); }
  void setSplit(int at, int stay, int leave, bool greedy) {
    // exec follows x before y, so swapping the two targets is all that separates a greedy from a
    // lazy repeat.
    prog_[at].x = greedy ? stay : leave;
    prog_[at].y = greedy ? leave : stay;
  }

  void repeat(const Node& n) {
    // Mandatory passes are copied without a progress slot, so they may match nothing. For a{2,4}
    // after the opening Save: 1 a; 2 a; 3 Split 4,7; 4 a; 5 Split 6,7; 6 a; and matching goes on
    // at 7.
    for (int i = 0; i < n.min && ok(); ++i) body(n);
    const int progress = n.max != n.min ? progressSlotFor(n) : -1;
    if (n.max == -1) {
      const int loop = split();
      body(n, progress);
      emit(Op::Jmp, loop);
      setSplit(loop, loop + 1, here(), n.greedy);
      return;
    }
    std::vector<int> splits;
    for (int i = n.min; i < n.max && ok(); ++i) {
      splits.push_back(split());
      body(n, progress);
    }
    // All the splits leave to the same place, the end of the repeat, which is known only now.
    for (int s : splits) setSplit(s, s + 1, here(), n.greedy);
  }

  std::vector<EcmaRegex::Inst>& prog_;
  std::vector<CharSet>& classes_;
  int progressSlots_ = 0;
  int nextProgressSlot_ = 0;
};

}  // namespace

// Above ASCII only two groups can be told apart: the listed spaces, answered by `spaces`, and
// everything else, answered by `other`.
bool EcmaRegex::CharSet::contains(uint32_t c) const {
  if (c < 0x80) return ascii.test(c);
  const bool space = c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                     c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
  return space ? spaces : other;
}

// Wraps the compiled tree as Save 0, tree, Save 1, Match, so the whole match is recorded like any
// other group. A parse error is passed on unchanged.
Result<EcmaRegex> EcmaRegex::compile(std::string_view pattern, Syntax syntax) {
  RegexParser parser(pattern, syntax);
  auto tree = parser.parse();
  if (!tree) return tree.error();
  EcmaRegex re;
  re.groups_ = static_cast<size_t>(parser.groups());
  Compiler compiler(re.prog_, re.classes_);
  // Groups 0 to groups_ take 2 * (groups_ + 1) slots. With two groups the captures use slots 0 to
  // 5, and progress slots start at 6.
  compiler.setFirstProgressSlot(static_cast<int>(2 * (re.groups_ + 1)));
  re.prog_.push_back({Op::Save, 0, 0, 0});
  compiler.compile(**tree);
  re.prog_.push_back({Op::Save, 0, 1, 0});
  re.prog_.push_back({Op::Match, 0, 0, 0});
  if (!compiler.ok()) return makeError("regular expression too large");
  // Instruction 0 is the opening Save, so 1 is the first of the tree. ^a|b starts with a Split and
  // is not anchored, which is right, since b may match later. (^a) starts with a Save and merely
  // misses the shortcut.
  re.anchored_ = re.prog_.size() > 1 && re.prog_[1].op == Op::Begin;
  re.slots_ = 2 * (re.groups_ + 1) + static_cast<size_t>(compiler.progressSlots());
  return re;
}

// Searches for the leftmost match, and among matches from the same start takes the one preferred
// by the order of Split branches. Returns nothing when there is no match. Slot values are byte
// offsets into the input, with -1 for unset.
std::optional<EcmaRegex::Captures> EcmaRegex::exec(std::string_view input) const {
  // Capture slots live in flat arenas: a thread is a program counter and the offset of its
  // block of slots. Blocks are copied, never shared for writing, so no thread sees
  // another's captures; the arenas grow once and are reused, so matching does not allocate
  // per input byte.
  struct Thread {
    int pc;
    size_t caps;
  };
  struct Frame {
    int pc;
    size_t caps;  // block in `scratch`
  };
  const size_t slots = slots_;
  const size_t n = input.size();
  std::vector<uint32_t> mark(prog_.size(), 0);
  uint32_t generation = 1;
  std::vector<Thread> current, next;
  std::vector<int> currentCaps, nextCaps, scratch;
  std::vector<Frame> stack;
  std::vector<int> matched;
  bool found = false;

  // One byte is enough on either side of a position: the bytes of multi-byte UTF-8 sequences are
  // all 0x80 or above, so none of them counts as a word byte.
  const auto isWordAt = [&](size_t i) { return i < n && isWordByte(static_cast<unsigned char>(input[i])); };
  const auto copyBlock = [&](std::vector<int>& to, const int* from) {
    const size_t at = to.size();
    to.insert(to.end(), from, from + slots);
    return at;
  };
  // Follows the non-consuming instructions from `pc` at position `sp`, appending the
  // threads that wait on input (or on Match) to `list` in priority order.
  const auto addThread = [&](std::vector<Thread>& list, std::vector<int>& listCaps, int pc, const int* caps,
                             size_t sp) {
    scratch.clear();
    stack.push_back({pc, copyBlock(scratch, caps)});
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      // Each instruction is entered at most once per generation. The first arrival has the highest
      // priority, so later ones are dropped. This also ends cycles of jumps and bounds each list
      // by the program size.
      if (mark[static_cast<size_t>(f.pc)] == generation) continue;
      mark[static_cast<size_t>(f.pc)] = generation;
      const Inst& inst = prog_[static_cast<size_t>(f.pc)];
      switch (inst.op) {
        case Op::Jmp: stack.push_back({inst.x, f.caps}); break;
        case Op::Split:
          // The stack is last in, first out, so y goes on first and x, with all that follows from
          // it, is explored before y.
          stack.push_back({inst.y, f.caps});
          stack.push_back({inst.x, f.caps});
          break;
        case Op::Check:
          // The slot holds the position where this pass began; an equal position means the pass
          // consumed nothing, and the thread ends here.
          if (scratch[f.caps + static_cast<size_t>(inst.x)] != static_cast<int>(sp))
            stack.push_back({f.pc + 1, f.caps});
          break;
        case Op::Save:
        case Op::Mark: {
          const size_t block = copyBlock(scratch, scratch.data() + f.caps);
          scratch[block + static_cast<size_t>(inst.x)] = static_cast<int>(sp);
          stack.push_back({f.pc + 1, block});
          break;
        }
        case Op::Clear: {
          const size_t block = copyBlock(scratch, scratch.data() + f.caps);
          for (int g = inst.x; g <= inst.y; ++g) scratch[block + 2 * g] = scratch[block + 2 * g + 1] = -1;
          stack.push_back({f.pc + 1, block});
          break;
        }
        case Op::Begin:
          if (sp == 0) stack.push_back({f.pc + 1, f.caps});
          break;
        case Op::End:
          if (sp == n) stack.push_back({f.pc + 1, f.caps});
          break;
        case Op::WordB:
        case Op::NotWordB: {
          const bool boundary = (sp > 0 && isWordAt(sp - 1)) != isWordAt(sp);
          if (boundary == (inst.op == Op::WordB)) stack.push_back({f.pc + 1, f.caps});
          break;
        }
        default: list.push_back({f.pc, copyBlock(listCaps, scratch.data() + f.caps)}); break;
      }
    }
  };

  const std::vector<int> empty(slots, -1);
  // Every thread consumes the same character, so all advance together from one
  // character boundary to the next.
  for (size_t sp = 0;;) {
    // A new start is added after the threads already running, so earlier starts win. It uses the
    // same generation that filled this list, so it cannot add an instruction that is already
    // waiting there. No new start is tried once a match is found.
    if (!found && (sp == 0 || !anchored_)) addThread(current, currentCaps, 0, empty.data(), sp);
    // With no threads left, an unanchored search without a match must go on, because the next
    // position may start one.
    if (current.empty() && (found || anchored_)) break;
    size_t length = 0;
    // At the end of the input the loop still runs once, so Match threads there, and empty input,
    // are handled. The 0 is not compared, since only Match is acted on at that position.
    const uint32_t c = sp < n ? decodeAt(input, sp, &length) : 0;
    ++generation;
    next.clear();
    nextCaps.clear();
    for (const Thread& t : current) {
      const Inst& inst = prog_[static_cast<size_t>(t.pc)];
      if (inst.op == Op::Match) {
        matched.assign(currentCaps.begin() + static_cast<ptrdiff_t>(t.caps),
                       currentCaps.begin() + static_cast<ptrdiff_t>(t.caps + slots));
        found = true;
        // Threads before this one have already moved to the next list and may still replace the
        // result. With a+ on "aa", the match ending at 1 is recorded first, then overwritten by
        // the preferred one ending at 2.
        break;  // threads after this one have lower priority
      }
      if (sp >= n) continue;
      bool ok = false;
      if (inst.op == Op::Char)
        ok = inst.cp == c;
      else if (inst.op == Op::Class)
        ok = classes_[static_cast<size_t>(inst.x)].contains(c);
      else if (inst.op == Op::Any)
        ok = c != '\n' && c != '\r' && c != 0x2028 && c != 0x2029;
      if (ok) addThread(next, nextCaps, t.pc + 1, currentCaps.data() + t.caps, sp + length);
    }
    std::swap(current, next);
    std::swap(currentCaps, nextCaps);
    if (sp >= n) break;
    // decodeAt sets a length of at least 1, even for an invalid byte, so the loop ends.
    sp += length;
  }
  if (!found) return std::nullopt;
  Captures result(groups_ + 1);
  for (size_t g = 0; g <= groups_; ++g) {
    const int s = matched[2 * g], e = matched[2 * g + 1];
    // A group that took no part in the match has -1 in its slots and keeps its default element.
    // Only capture slots are read; the progress slots behind them are ignored.
    if (s >= 0 && e >= 0) result[g] = input.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
  }
  return result;
}

}  // namespace hlasivo::url
