// The scripts the shell writes at run time to answer a page: a callback script's value, and
// bytes as the page receives them (an array of numbers, or an ArrayBuffer).
#pragma once

#include <string>
#include <string_view>

namespace hlasivo {

// A text as a JavaScript string literal (JSON-encoded; bytes that are not UTF-8 as U+FFFD).
std::string jsString(std::string_view text);

// JSON text as the value of a callback script: inserted as is, or, above 10240 bytes for an
// object or array, as JSON.parse of a single-quoted literal.
std::string callbackValue(std::string_view jsonText);
// The same, appended to `out`.
void appendCallbackValue(std::string& out, std::string_view jsonText);

// Bytes as the value of a callback script, which the page receives as an array of numbers:
// written out as an array literal below 4096 bytes; from there on as base64 text that the
// script turns into the same array (the engine reads that many times faster than a literal of
// millions of numbers): `decoder`, an expression of the page's function that does that (the
// bridge object's bytesFromBase64), called with the text.
std::string byteArrayValue(std::string_view bytes, std::string_view decoder);
// The same, appended to `out`.
void appendByteArrayValue(std::string& out, std::string_view bytes, std::string_view decoder);

// Bytes as a JavaScript expression that yields an ArrayBuffer.
std::string arrayBufferExpression(std::string_view bytes);

// The bytes' values in decimal, separated by commas ("137,80,78"), appended to `out`.
void appendByteDigits(std::string& out, std::string_view bytes);

}  // namespace hlasivo
