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

struct JsonBody {
  Json value;
  bool compactBytes = false;  // the value holds compact byte arrays
};

// Reads `text` like Json::parse, with the page JSON reader's depth limit (parsePageJson, which it
// falls back on for anything it does not read itself, so failures throw what that reader throws:
// parse_error, or out_of_range for a number too large).
JsonBody readJsonBody(std::string_view text);

// A compact byte array of readJsonBody.
bool isCompactBytes(const Json& value);
const std::vector<uint8_t>& compactBytes(const Json& value);

// Turns every compact byte array inside `value` back into an array of numbers.
void expandCompactBytes(Json& value);

}  // namespace hlasivo
