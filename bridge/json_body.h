// The JSON reader of call bodies and messages. Pages send bytes as JSON arrays of numbers
// (a Uint8Array becomes [137,80,78,...]); a tree of one node per byte costs tens of times
// the bytes, so long arrays of byte values are kept compact, as one binary value, and only
// readers that ask for bytes see them that way. Everything else reads exactly as
// Json::parse reads it: the same values, the same failures with the same messages.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/invoke.h"

namespace hlasivo {

// Arrays of at least this many byte values are kept compact.
inline constexpr size_t kCompactByteArrayMin = 1024;
// In a text of at least this many bytes, objects and arrays (other than arrays of numbers)
// whose JSON text takes at least this many bytes are kept as that text, written as the JSON
// writer writes the value (Json::dump: keys sorted, no white space), so that a handler
// that passes the value on as text (an event's payload) never builds or writes it.
inline constexpr size_t kJsonTextMin = 64 * 1024;

struct JsonBody {
  Json value;
  bool compactBytes = false;  // the value holds compact byte arrays
};

// Reads `text` like Json::parse, with the page JSON reader's depth limit (parsePageJson, which it
// falls back on for anything it does not read itself, so failures throw what that reader throws:
// parse_error, or out_of_range for a number too large). Long values among the members of the
// objects at `textDepth` (1: the members of the top-level object) may be kept as text.
JsonBody readJsonBody(std::string_view text, int textDepth = 1);

// A compact byte array of readJsonBody.
bool isCompactBytes(const Json& value);
const std::vector<uint8_t>& compactBytes(const Json& value);

// A value kept as its JSON text by readJsonBody, and that text.
bool isJsonText(const Json& value);
std::string_view keptJsonText(const Json& value);

// Turns every compact byte array inside `value` back into an array of numbers, and every value
// kept as text back into the value.
void expandCompactBytes(Json& value);

}  // namespace hlasivo
