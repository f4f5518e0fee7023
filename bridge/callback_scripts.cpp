/*
 * Builds the JavaScript text that carries a value to the page. JSON goes in as it stands or, when
 * long, as a quoted literal for JSON.parse; bytes become a number array, an ArrayBuffer expression
 * or base64 passed to a decoder function. The append functions do the work on the caller's string
 * and leave what it already holds; the functions that return a string wrap them or build on them.
 * No state is shared between calls.
 */
#include "bridge/callback_scripts.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "bridge/invoke.h"

namespace hlasivo {

namespace {

constexpr size_t kParseWrapThreshold = 10240;
constexpr size_t kMaxLiteral = (size_t(1) << 30) - 2;
// From this many bytes on, a byte array for a callback script goes as base64 (byteArrayValue).
constexpr size_t kLongByteArray = 4096;

}  // namespace

std::string jsString(std::string_view text) { return InvokeResponse::jsonText(Json(std::string(text))); }

void appendByteDigits(std::string& out, std::string_view bytes) {
  char buffer[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    // Goes through unsigned char because char may be signed: byte 0x89 must give "137", not a huge
    // number that overflows the buffer's four characters.
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    (void)ec;
    out.append(buffer, end);
  }
}

std::string arrayBufferExpression(std::string_view bytes) {
  std::string out = "new Uint8Array([";
  out.reserve(out.size() + bytes.size() * 4 + 16);
  appendByteDigits(out, bytes);
  out += "]).buffer";
  return out;
}

// Neither view may point into `out`, since growing it can move its text.
void appendByteArrayValue(std::string& out, std::string_view bytes, std::string_view decoder) {
  if (bytes.size() < kLongByteArray) {
    out.reserve(out.size() + bytes.size() * 4 + 2);
    out += '[';
    appendByteDigits(out, bytes);
    out += ']';
    return;
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Written through a pointer into the text's full length: appending ten million characters
  // one by one costs several times as much.
  const size_t start = out.size();
  out.resize(start + decoder.size() + 2 + (bytes.size() + 2) / 3 * 4 + 2);
  char* p = std::copy(decoder.begin(), decoder.end(), out.data() + start);
  *p++ = '(';
  *p++ = '"';
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = kAlphabet[(v >> 6) & 63];
    p[3] = kAlphabet[v & 63];
    p += 4;
  }
  // One or two bytes left over still fill a group of four, padded with "=": the single byte 137
  // gives "iQ==".
  if (size_t rest = bytes.size() - i) {
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    p[3] = '=';
    p += 4;
  }
  p[0] = '"';
  p[1] = ')';
}

std::string byteArrayValue(std::string_view bytes, std::string_view decoder) {
  std::string out;
  appendByteArrayValue(out, bytes, decoder);
  return out;
}

void appendCallbackValue(std::string& out, std::string_view jsonText) {
  // The size test comes first, so front() is never called on an empty text.
  if (jsonText.size() > kParseWrapThreshold && (jsonText.front() == '{' || jsonText.front() == '[')) {
    const size_t start = out.size();
    out.reserve(start + jsonText.size() + jsonText.size() / 16 + 16);
    out += "JSON.parse('";
    // Runs between the characters to escape go in whole; the next of each is found by memchr.
    const char* const end = jsonText.data() + jsonText.size();
    auto next = [end](const char* from, char c) {
      const void* at = std::memchr(from, c, size_t(end - from));
      return at ? static_cast<const char*>(at) : end;
    };
    const char* from = jsonText.data();
    const char* backslash = next(from, '\\');
    const char* quote = next(from, '\'');
    // The nearer of the two finds is escaped and only that one is searched for again, so the text
    // is scanned once per character sought. A JSON \n becomes \\n, which the literal turns back
    // into \n for JSON.parse.
    while (backslash != end || quote != end) {
      const char* at = std::min(backslash, quote);
      out.append(from, size_t(at - from));
      out += '\\';
      from = at;  // the character itself starts the next run
      if (at == backslash)
        backslash = next(at + 1, '\\');
      else
        quote = next(at + 1, '\'');
    }
    out.append(from, size_t(end - from));
    out += "')";
    // 12 is the length of "JSON.parse('", so the escaped text and its two closing characters are
    // measured. At the limit or above, the wrapped form is cut off again and the plain JSON is
    // appended.
    if (out.size() - start - 12 < kMaxLiteral) return;
    out.resize(start);
  }
  out += jsonText;
}

std::string callbackValue(std::string_view jsonText) {
  std::string out;
  appendCallbackValue(out, jsonText);
  return out;
}

}  // namespace hlasivo
