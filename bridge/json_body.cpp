#include "bridge/json_body.h"

#include "bridge/page_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

namespace hlasivo {

namespace {

// The subtypes that mark a binary value as a compact byte array, or as a value kept as its
// JSON text.
constexpr std::uint64_t kByteArraySubtype = 0x62;
constexpr std::uint64_t kJsonTextSubtype = 0x74;
// Deeper documents go to the page JSON reader, which keeps no recursion and refuses
// documents nested deeper than any page call needs.
constexpr int kMaxDepth = 256;

// Well-formed UTF-8 at `p` (the byte ranges of Unicode's table 3-7), as Json::parse checks it:
// the length of the sequence, or 0.
int utf8Length(const char* p, const char* end) {
  auto cont = [&](const char* c, unsigned char lo, unsigned char hi) {
    return c < end && (unsigned char)*c >= lo && (unsigned char)*c <= hi;
  };
  const unsigned char b = (unsigned char)*p;
  if (b >= 0xC2 && b <= 0xDF) return cont(p + 1, 0x80, 0xBF) ? 2 : 0;
  if (b == 0xE0) return cont(p + 1, 0xA0, 0xBF) && cont(p + 2, 0x80, 0xBF) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
    return cont(p + 1, 0x80, 0xBF) && cont(p + 2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xED) return cont(p + 1, 0x80, 0x9F) && cont(p + 2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xF0) return cont(p + 1, 0x90, 0xBF) && cont(p + 2, 0x80, 0xBF) && cont(p + 3, 0x80, 0xBF) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3)
    return cont(p + 1, 0x80, 0xBF) && cont(p + 2, 0x80, 0xBF) && cont(p + 3, 0x80, 0xBF) ? 4 : 0;
  if (b == 0xF4) return cont(p + 1, 0x80, 0x8F) && cont(p + 2, 0x80, 0xBF) && cont(p + 3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The extent of a JSON number at `p` (-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?), or
// nothing; `integral` tells whether it has neither fraction nor exponent.
const char* numberEnd(const char* p, const char* end, bool& integral) {
  const char* q = p;
  if (q != end && *q == '-') ++q;
  if (q == end || *q < '0' || *q > '9') return nullptr;
  if (*q == '0') {
    ++q;
    if (q != end && *q >= '0' && *q <= '9') return nullptr;
  } else {
    while (q != end && *q >= '0' && *q <= '9') ++q;
  }
  integral = true;
  if (q != end && *q == '.') {
    integral = false;
    ++q;
    if (q == end || *q < '0' || *q > '9') return nullptr;
    while (q != end && *q >= '0' && *q <= '9') ++q;
  }
  if (q != end && (*q == 'e' || *q == 'E')) {
    integral = false;
    ++q;
    if (q != end && (*q == '+' || *q == '-')) ++q;
    if (q == end || *q < '0' || *q > '9') return nullptr;
    while (q != end && *q >= '0' && *q <= '9') ++q;
  }
  return q;
}

// The bytes a string's spelling carries as they are: printable ASCII but the quote and the
// backslash.
constexpr auto kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// The writer's output: the bytes of the binary value that keeps the text, appended to as a
// string is, so that the text is never copied from a string into the value. The vector is kept
// larger than the text (grown by doubling) and cut to the text's length by finish().
class ByteText {
 public:
  explicit ByteText(std::vector<std::uint8_t>& bytes) : bytes_(bytes), used_(bytes.size()) {
    bytes_.resize(std::max<size_t>(bytes_.capacity(), used_ + 256));
  }
  void operator+=(char c) {
    if (used_ == bytes_.size()) [[unlikely]]
      grow(1);
    bytes_.data()[used_++] = std::uint8_t(c);
  }
  void operator+=(std::string_view text) { append(text.data(), text.size()); }
  void append(const char* p, size_t n) {
    if (bytes_.size() - used_ < n) [[unlikely]]
      grow(n);
    std::memcpy(bytes_.data() + used_, p, n);
    used_ += n;
  }
  size_t size() const { return used_; }
  const char* data() const { return reinterpret_cast<const char*>(bytes_.data()); }
  void truncate(size_t n) { used_ = n; }
  void finish() { bytes_.resize(used_); }

 private:
  [[gnu::noinline]] void grow(size_t n) { bytes_.resize(std::max(bytes_.size() * 2, used_ + n)); }
  std::vector<std::uint8_t>& bytes_;
  size_t used_;
};

// Writes one JSON value as Json::parse followed by dump() would write it, without building
// the value: no white space; each object's keys in the writer's order (bytewise), of a
// repeated key only the last; strings and numbers spelled as the writer spells them. It gives
// up (false) on anything it does not read itself (a fault, a \u escape, a deep document),
// and the caller reads the text the usual way.
class CanonicalWriter {
 public:
  CanonicalWriter(const char* p, const char* end, std::vector<std::uint8_t>& out) : p_(p), end_(end), out_(out) {}

  bool value(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }
  const char* position() const { return p_; }
  void finish() { out_.finish(); }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    out_ += word;
    p_ += word.size();
    return true;
  }

  bool number() {
    bool integral = false;
    const char* q = numberEnd(p_, end_, integral);
    if (!q) return false;
    const std::string_view text(p_, size_t(q - p_));
    p_ = q;
    if (integral) {
      // An integer of 64 bits is written back as it came. "-0" reads as a signed zero, which
      // the writer spells as an unsigned one: left to the usual reading (pages never send it).
      bool fits = false;
      if (text[0] == '-') {
        std::int64_t v = 0;
        auto [e, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        fits = ec == std::errc() && e == text.data() + text.size();
        if (fits && v == 0) return false;
      } else {
        std::uint64_t v = 0;
        auto [e, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        fits = ec == std::errc() && e == text.data() + text.size();
      }
      if (fits) {
        out_ += text;
        return true;
      }
    }
    double d = 0;
    auto [e, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || e != text.data() + text.size() || !std::isfinite(d)) return false;
    out_ += Json(Json::number_float_t(d)).dump();
    return true;
  }

  // Writes the string's spelling; its bytes also go to `decoded` when asked for.
  bool string(std::string* decoded) {
    ++p_;  // the opening quote
    out_ += '"';
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && kPlainStringByte[static_cast<unsigned char>(*p_)]) ++p_;
      out_.append(run, size_t(p_ - run));
      if (decoded) decoded->append(run, size_t(p_ - run));
      if (p_ == end_) return false;
      const unsigned char c = (unsigned char)*p_;
      if (c == '"') {
        ++p_;
        out_ += '"';
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const int length = utf8Length(p_, end_);
        if (!length) return false;
        out_.append(p_, size_t(length));
        if (decoded) decoded->append(p_, size_t(length));
        p_ += length;
        continue;
      }
      // A backslash: the writer escapes the quote, the backslash and these five controls.
      if (++p_ == end_) return false;
      char byte = 0;
      switch (*p_) {
        case '"': byte = '"'; break;
        case '\\': byte = '\\'; break;
        case '/': byte = '/'; break;
        case 'b': byte = '\b'; break;
        case 'f': byte = '\f'; break;
        case 'n': byte = '\n'; break;
        case 'r': byte = '\r'; break;
        case 't': byte = '\t'; break;
        default: return false;
      }
      if (byte == '/') {
        out_ += '/';
      } else {
        out_ += '\\';
        out_ += *p_;
      }
      if (decoded) *decoded += byte;
      ++p_;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out_ += '[';
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out_ += ']';
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        out_ += ',';
        skipSpace();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      out_ += ']';
      return true;
    }
  }

  bool object(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out_ += '{';
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out_ += '}';
      return true;
    }
    // The members go on a stack that the whole writer shares: a nested object's members come
    // and go above this object's, before this object adds its next one.
    const size_t base = members_.size();
    const size_t start = out_.size();
    bool ordered = true;  // keys strictly rising so far: the text needs no reordering
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      if (members_.size() != base) out_ += ',';
      Member member{{}, out_.size(), 0};
      if (!string(&member.key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      out_ += ':';
      skipSpace();
      if (!value(depth)) return false;
      member.to = out_.size();
      if (members_.size() != base && !(members_.back().key < member.key)) ordered = false;
      members_.push_back(std::move(member));
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    if (!ordered) {
      // Sorted by key, the input order kept among equal keys, of which the last one stays.
      const Member* members = members_.data() + base;
      const size_t count = members_.size() - base;
      order_.resize(count);
      for (size_t i = 0; i < count; ++i) order_[i] = i;
      auto before = [&](size_t a, size_t b) { return members[a].key < members[b].key; };
      if (count <= 16) {
        // Insertion sort, which is stable, for the few members most objects have.
        for (size_t i = 1; i < count; ++i)
          for (size_t j = i; j > 0 && before(order_[j], order_[j - 1]); --j) std::swap(order_[j], order_[j - 1]);
      } else {
        std::stable_sort(order_.begin(), order_.end(), before);
      }
      written_.assign(out_.data() + start, out_.size() - start);
      out_.truncate(start);
      bool first = true;
      for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && members[order_[i + 1]].key == members[order_[i]].key) continue;
        const Member& m = members[order_[i]];
        if (!first) out_ += ',';
        first = false;
        out_.append(written_.data() + (m.from - start), m.to - m.from);
      }
    }
    members_.resize(base);
    out_ += '}';
    return true;
  }

  const char* p_;
  const char* end_;
  ByteText out_;
  struct Member {
    std::string key;
    size_t from, to;  // the member's "key":value in out_
  };
  std::vector<Member> members_;  // the members of the objects being written, innermost last
  std::vector<size_t> order_;    // scratch of an object's reordering
  std::string written_;          // an object's text while it is reordered
};

// Reads the well-formed JSON this reader knows how to read, building the same values as
// Json::parse. Anything else (a fault, an escape it leaves alone, a deep document) makes it
// give up, and the caller reads the whole text again with Json::parse.
class Reader {
 public:
  Reader(std::string_view text, int textDepth)
      : p_(text.data()), end_(text.data() + text.size()), textDepth_(text.size() >= kJsonTextMin ? textDepth : -1) {}

  std::optional<Json> document() {
    // Json::parse skips a byte-order mark; leave such texts to it.
    if (end_ - p_ >= 3 && (unsigned char)p_[0] == 0xEF) return std::nullopt;
    Json value;
    skipSpace();
    if (!readValue(value, 0)) return std::nullopt;
    skipSpace();
    if (p_ != end_) return std::nullopt;
    return value;
  }

  bool compacted() const { return compacted_; }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool readValue(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return readObject(out, depth + 1);
      case '[': return readArray(out, depth + 1);
      case '"': {
        std::string s;
        if (!readString(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = nullptr;
        return true;
      default: return readNumber(out);
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, typed as Json::parse types it.
  bool readNumber(Json& out) {
    const char* start = p_;
    const char* q = p_;
    bool negative = false;
    if (q != end_ && *q == '-') {
      negative = true;
      ++q;
    }
    if (q == end_ || *q < '0' || *q > '9') return false;
    if (*q == '0') {
      ++q;
      if (q != end_ && *q >= '0' && *q <= '9') return false;
    } else {
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    bool integral = true;
    if (q != end_ && *q == '.') {
      integral = false;
      ++q;
      if (q == end_ || *q < '0' || *q > '9') return false;
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      integral = false;
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || *q < '0' || *q > '9') return false;
      while (q != end_ && *q >= '0' && *q <= '9') ++q;
    }
    p_ = q;
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        auto [e, ec] = std::from_chars(start, q, v);
        if (ec == std::errc() && e == q) {
          out = Json(Json::number_integer_t(v));
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto [e, ec] = std::from_chars(start, q, v);
        if (ec == std::errc() && e == q) {
          out = Json(Json::number_unsigned_t(v));
          return true;
        }
      }
      // Out of range: a floating-point number, as Json::parse makes it.
    }
    double d = 0;
    auto [e, ec] = std::from_chars(start, q, d);
    if (ec != std::errc() || e != q || !std::isfinite(d)) return false;
    out = Json(Json::number_float_t(d));
    return true;
  }

  // Well-formed UTF-8 (the byte ranges of Unicode's table 3-7), as Json::parse checks it.
  bool readUtf8(std::string& s) {
    auto cont = [&](const char* c, unsigned char lo, unsigned char hi) {
      return c < end_ && (unsigned char)*c >= lo && (unsigned char)*c <= hi;
    };
    const unsigned char b = (unsigned char)*p_;
    int length = 0;
    bool ok = false;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
      ok = cont(p_ + 1, 0x80, 0xBF);
    } else if (b == 0xE0) {
      length = 3;
      ok = cont(p_ + 1, 0xA0, 0xBF) && cont(p_ + 2, 0x80, 0xBF);
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      length = 3;
      ok = cont(p_ + 1, 0x80, 0xBF) && cont(p_ + 2, 0x80, 0xBF);
    } else if (b == 0xED) {
      length = 3;
      ok = cont(p_ + 1, 0x80, 0x9F) && cont(p_ + 2, 0x80, 0xBF);
    } else if (b == 0xF0) {
      length = 4;
      ok = cont(p_ + 1, 0x90, 0xBF) && cont(p_ + 2, 0x80, 0xBF) && cont(p_ + 3, 0x80, 0xBF);
    } else if (b >= 0xF1 && b <= 0xF3) {
      length = 4;
      ok = cont(p_ + 1, 0x80, 0xBF) && cont(p_ + 2, 0x80, 0xBF) && cont(p_ + 3, 0x80, 0xBF);
    } else if (b == 0xF4) {
      length = 4;
      ok = cont(p_ + 1, 0x80, 0x8F) && cont(p_ + 2, 0x80, 0xBF) && cont(p_ + 3, 0x80, 0xBF);
    }
    if (!ok) return false;
    s.append(p_, size_t(length));
    p_ += length;
    return true;
  }

  // A string without \u escapes (those go to Json::parse).
  bool readString(std::string& s) {
    ++p_;  // the opening quote
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && (unsigned char)*p_ >= 0x20 && (unsigned char)*p_ < 0x80) ++p_;
      s.append(run, size_t(p_ - run));
      if (p_ == end_) return false;
      const unsigned char c = (unsigned char)*p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!readUtf8(s)) return false;
        continue;
      }
      // A backslash.
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        default: return false;
      }
      ++p_;
    }
  }

  bool readObject(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    out = Json::object();
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!readString(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      // A repeated key keeps its last value, as with Json::parse.
      Json& member = out[std::move(key)];
      member = Json();
      if (!(depth == textDepth_ && keepAsText(member, depth)) && !readValue(member, depth)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return true;
    }
  }

  // A long object or array (other than one of numbers, which may be bytes) stays its JSON
  // text, as the writer would write the value, when that text is written without trouble.
  bool keepAsText(Json& out, int depth) {
    if (p_ == end_ || (*p_ != '{' && *p_ != '[')) return false;
    if (*p_ == '[') {
      const char* q = p_ + 1;
      while (q != end_ && (*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
      if (q == end_ || *q == '-' || (*q >= '0' && *q <= '9')) return false;
    }
    std::vector<std::uint8_t> text;
    CanonicalWriter writer(p_, end_, text);
    const bool written = writer.value(depth);
    writer.finish();
    if (!written || text.size() < kJsonTextMin) return false;
    p_ = writer.position();
    out = Json::binary(std::move(text), kJsonTextSubtype);
    compacted_ = true;
    return true;
  }

  // The digits of a byte written the way pages write one, at q: 0, or 1 to 3 digits without a
  // leading zero, at most 255. Answers the position after them, or null.
  static const char* byteDigits(const char* q, const char* end, unsigned& value) {
    if (q == end || *q < '0' || *q > '9') return nullptr;
    unsigned v = unsigned(*q++ - '0');
    if (v != 0) {
      for (int i = 0; i < 2 && q != end && *q >= '0' && *q <= '9'; ++i) v = v * 10 + unsigned(*q++ - '0');
    }
    if (v > 255) return nullptr;
    value = v;
    return q;
  }

  // One element written the way pages write a byte, followed by a delimiter. Anything else is
  // read as a general value.
  bool byteElement(unsigned& value) const {
    unsigned v = 0;
    const char* q = byteDigits(p_, end_, v);
    if (!q || q == end_) return false;
    const char next = *q;
    if (next != ',' && next != ']' && next != ' ' && next != '\n' && next != '\r' && next != '\t') return false;
    value = v;
    return true;
  }

  // The form pages write byte arrays in, "n,n,...,n]" with no spaces, read in one tight loop
  // straight into the storage that `bytes` has reserved (room for every element up to the next
  // "]"). Stops at the first element written any other way, at its start, for the general loop
  // to go on from; or, having read the last element, after the closing "]": it answers true then.
  // The storage is opened up (zero-filled) a doubling at a time as elements come, so that an
  // array that turns out short, or not of bytes, costs no more than it holds: a reservation
  // reaches to the next "]", which in nested arrays may be far.
  bool readPackedBytes(std::vector<std::uint8_t>& bytes) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    bytes.resize(std::min(bytes.capacity(), size_t(4096)));
    std::uint8_t* const first = bytes.data();  // stays: the size never passes the capacity
    std::uint8_t* out = first;
    std::uint8_t* limit = first + bytes.size();
    const char* q = p_;
    bool closed = false;
    while (q != end_) {
      if (out == limit) {
        if (bytes.size() == bytes.capacity()) break;
        bytes.resize(std::min(bytes.capacity(), bytes.size() * 2));
        limit = first + bytes.size();
      }
      unsigned v = 0;
      const char* r = byteDigits(q, end_, v);
      if (!r || r == end_ || (*r != ',' && *r != ']')) break;
      *out++ = std::uint8_t(v);
      q = r + 1;
      if (*r == ']') {
        closed = true;
        break;
      }
    }
    bytes.resize(size_t(out - first));
    p_ = q;
    return closed;
  }

  bool readArray(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = Json::array();
      return true;
    }
    // Byte values go to `bytes` for as long as every element is one. A flat array ends at the
    // next "]", and each element takes at least two characters up to it.
    std::vector<std::uint8_t> bytes;
    if (const void* close = std::memchr(p_, ']', size_t(end_ - p_)))
      bytes.reserve((size_t(static_cast<const char*>(close) - p_) + 1) / 2);
    bool allBytes = true;
    Json array;
    bool closed = readPackedBytes(bytes);
    if (!closed) skipSpace();
    while (!closed) {
      unsigned byte = 0;
      if (allBytes && byteElement(byte)) {
        bytes.push_back(std::uint8_t(byte));
        p_ += byte >= 100 ? 3 : byte >= 10 ? 2 : 1;
      } else {
        if (allBytes) {
          allBytes = false;
          array = Json::array();
          array.get_ref<Json::array_t&>().reserve(bytes.size() + 1);
          for (auto b : bytes) array.push_back(Json(Json::number_unsigned_t(b)));
          bytes = {};
        }
        Json element;
        if (!readValue(element, depth)) return false;
        array.push_back(std::move(element));
      }
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      closed = true;
    }
    if (!allBytes) {
      out = std::move(array);
    } else if (bytes.size() >= kCompactByteArrayMin) {
      out = Json::binary(std::move(bytes), kByteArraySubtype);
      compacted_ = true;
    } else {
      out = Json::array();
      auto& elements = out.get_ref<Json::array_t&>();
      elements.reserve(bytes.size());
      for (auto b : bytes) elements.emplace_back(Json::number_unsigned_t(b));
    }
    return true;
  }

  const char* p_;
  const char* end_;
  const int textDepth_;  // the depth whose long members stay text (-1: none)
  bool compacted_ = false;
};

}  // namespace

JsonBody readJsonBody(std::string_view text, int textDepth) {
  Reader reader(text, textDepth);
  if (auto value = reader.document()) return {std::move(*value), reader.compacted()};
  return {parsePageJson(text), false};
}

bool isCompactBytes(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kByteArraySubtype;
}

const std::vector<uint8_t>& compactBytes(const Json& value) { return value.get_binary(); }

bool isJsonText(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kJsonTextSubtype;
}

std::string_view keptJsonText(const Json& value) {
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void expandCompactBytes(Json& value) {
  // Compact values come only from readJsonBody, whose documents are at most kMaxDepth deep.
  if (isCompactBytes(value)) {
    Json array = Json::array();
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(value.get_binary().size());
    for (auto b : value.get_binary()) elements.emplace_back(Json::number_unsigned_t(b));
    value = std::move(array);
  } else if (isJsonText(value)) {
    value = parsePageJson(keptJsonText(value));
  } else if (value.is_object() || value.is_array()) {
    for (auto& element : value) expandCompactBytes(element);
  }
}

}  // namespace hlasivo
