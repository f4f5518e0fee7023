// Event names and targets as the page sends them. Input: the event name on the first line,
// the target as JSON on the second, the payload as JSON on the third.
#include "bridge/events.h"
#include "bridge/page_json.h"
#include "fuzz/harness.h"

using namespace hlasivo;

namespace {
Json jsonOr(std::string_view text, Json fallback) {
  try {
    return parsePageJson(text);
  } catch (const Json::exception&) { return fallback; }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = fuzzing::Harness::get();
  auto parts = fuzzing::splitLines(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  std::string name(parts[0]);
  try {
    (void)Json(name).dump();  // a page's names arrive in parsed JSON, so they are UTF-8
  } catch (const Json::type_error&) { return 0; }
  (void)isValidEventName(name);
  Json target = jsonOr(parts[1], nullptr);  // a page's values are always parsed JSON
  Json payload = jsonOr(parts[2], nullptr);
  if (auto decoded = EventTarget::fromJson(target)) {
    Json back = decoded->toJson();
    auto again = EventTarget::fromJson(back);
    if (!again || !(*again == *decoded)) __builtin_trap();  // the JSON form must round-trip
  }
  const std::string origin = h.serviceAddress();
  auto listening = h.invoke("plugin:event|listen", Json{{"event", name}, {"target", target}, {"handler", 7}}, origin);
  h.invoke("plugin:event|emit", Json{{"event", name}, {"payload", payload}}, origin);
  h.invoke("plugin:event|emit_to", Json{{"target", target}, {"event", name}, {"payload", payload}}, origin);
  h.settle();
  if (listening->done && listening->response.kind == InvokeResponse::Kind::Json)
    h.invoke("plugin:event|unlisten", Json{{"event", name}, {"eventId", Json::parse(listening->response.data)}},
             origin);
  (void)h.bridge().events().emit(name, payload);
  h.settle();
  return 0;
}
