#include "bridge/json_body.h"

#include "bridge/page_json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace hlasivo {

namespace {

// The subtype that marks a binary value as a compact byte array.
constexpr std::uint64_t kByteArraySubtype = 0x62;
// Deeper documents go to the page JSON reader, which keeps no recursion and refuses
// documents nested deeper than any page call needs.
constexpr int kMaxDepth = 256;

// Reads the well-formed JSON this reader knows how to read, building the same values as
// Json::parse. Anything else (a fault, an escape it leaves alone, a deep document) makes it
// give up, and the caller reads the whole text again with Json::parse.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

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
      if (!readValue(member, depth)) return false;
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

  // One element written the way pages write a byte: 0, or 1 to 3 digits without a leading
  // zero, at most 255, followed by a delimiter. Anything else is read as a general value.
  bool byteElement(unsigned& value) const {
    const char* q = p_;
    if (q == end_ || *q < '0' || *q > '9') return false;
    unsigned v = unsigned(*q++ - '0');
    if (v != 0) {
      for (int i = 0; i < 2 && q != end_ && *q >= '0' && *q <= '9'; ++i) v = v * 10 + unsigned(*q++ - '0');
    }
    if (v > 255 || q == end_) return false;
    const char next = *q;
    if (next != ',' && next != ']' && next != ' ' && next != '\n' && next != '\r' && next != '\t') return false;
    value = v;
    return true;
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
    for (;;) {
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
      break;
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
  bool compacted_ = false;
};

}  // namespace

JsonBody readJsonBody(std::string_view text) {
  Reader reader(text);
  if (auto value = reader.document()) return {std::move(*value), reader.compacted()};
  return {parsePageJson(text), false};
}

bool isCompactBytes(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kByteArraySubtype;
}

const std::vector<uint8_t>& compactBytes(const Json& value) { return value.get_binary(); }

void expandCompactBytes(Json& value) {
  // Compact arrays come only from readJsonBody, whose documents are at most kMaxDepth deep.
  if (isCompactBytes(value)) {
    Json array = Json::array();
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(value.get_binary().size());
    for (auto b : value.get_binary()) elements.emplace_back(Json::number_unsigned_t(b));
    value = std::move(array);
  } else if (value.is_object() || value.is_array()) {
    for (auto& element : value) expandCompactBytes(element);
  }
}

}  // namespace hlasivo
