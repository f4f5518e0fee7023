// The call body reader against the JSON library's reader. For any text, readJsonBody must read
// what parsePageJson reads, or fail with the same message; the long forms it keeps (compact
// byte arrays, values kept as their JSON text) must expand to the library's value, and a kept
// text must be spelled exactly as the library writes that value. Each input is read as it is,
// and placed inside a body long enough for its value to be kept as text.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/json_body.h"
#include "bridge/page_json.h"

using namespace hlasivo;

namespace {

struct Outcome {
  bool ok = false;
  Json value;
  std::string error;
};

template <class Read>
Outcome attempt(Read read) {
  try {
    return {true, read(), {}};
  } catch (const Json::exception& e) { return {false, nullptr, e.what()}; }
}

void compare(std::string_view text) {
  Outcome expected = attempt([&] { return parsePageJson(text); });
  Outcome got = attempt([&] {
    JsonBody body = readJsonBody(text);
    if (body.value.is_object()) {
      for (auto& [key, member] : body.value.items()) {
        if (!isJsonText(member)) continue;
        // A kept text is the library's own writing of the value, byte for byte.
        if (keptJsonText(member) != parsePageJson(text).at(key).dump()) __builtin_trap();
      }
    }
    expandCompactBytes(body.value);
    return body.value;
  });
  if (expected.ok != got.ok) __builtin_trap();
  if (expected.ok ? !(expected.value == got.value) : expected.error != got.error) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compare(input);
  // The same value as a member of a long body: first in an array, then in an object beside a
  // long string (keys sorted on writing), so that the member's text is long enough to be kept.
  const std::string padding = '"' + std::string(kJsonTextMin, 'x') + '"';
  compare(std::string("{\"payload\":[").append(input).append(",").append(padding).append("]}"));
  compare(
      std::string("{\"event\":\"e\",\"payload\":{\"p\":").append(padding).append(",\"a\":").append(input).append("}}"));
  return 0;
}
