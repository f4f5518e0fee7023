// Channel arguments and the channel-id header of the channel-fetch command. Input: the
// channel argument as JSON on the first line, the header value on the second.
#include "bridge/channels.h"
#include "bridge/page_json.h"
#include "ground/protocol.h"
#include "fuzz/harness.h"

using namespace hlasivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& h = fuzzing::Harness::get();
  auto parts = fuzzing::splitLines(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  Json value;
  try {
    value = parsePageJson(parts[0]);
  } catch (const Json::exception&) { return 0; }  // a page's values are always parsed JSON
  if (auto channel = decodeChannel(h.bridge(), "main", value)) {
    (void)(*channel)->sendJson("[1]");
    (void)(*channel)->sendJson("[\"" + std::string(9000, 'x') + "\"]");  // parked
  }
  // Through a family that takes a channel argument, as a page sends it.
  h.invoke("plugin:menu|new", Json{{"kind", "Menu"}, {"options", {{"items", Json::array()}}}, {"handler", value}},
           h.serviceAddress());
  h.invoke(protocol::channelFetchCommand, Json::object(), h.serviceAddress(),
           {{protocol::channelIdHeader, std::string(parts[1])}});
  h.settle();
  return 0;
}
