/*
 * Answers a page's fetch of a result held back for it: the id is read from a request header, the
 * payload is taken from the bridge's store for that web view and document, and the call is
 * resolved as JSON text or raw bytes according to the payload's kind.
 */
#include "bridge/commands/fetch_family.h"

#include <charconv>

#include "bridge/bridge.h"
#include "ground/protocol.h"

namespace hlasivo {

namespace {

std::optional<uint32_t> parseDataId(std::string_view text) {
  if (!isVisibleAscii(text)) return std::nullopt;
  // One leading plus is accepted, so "+7" gives 7, while "++7", "+-7" and a lone "+" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  uint32_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // Trailing characters and overflow both fail: "12a" stops early and "4294967296" exceeds 32
  // bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

class FetchFamily final : public CommandFamily {
 public:
  explicit FetchFamily(Bridge& bridge) : bridge_(bridge) {}
  bool handle(std::string_view command, PageCall& call) override {
    if (command != "fetch") return false;
    auto header = findHeader(call.request.headers, protocol::channelIdHeader);
    auto id = header ? parseDataId(*header) : std::nullopt;
    if (!id) {
      call.resolver->reject("missing channel id header");
      return true;
    }
    // Only the document the payload was parked for may take it.
    auto payload = bridge_.payloads().take(call.webview, callOwner(call), *id);
    if (!payload) {
      call.resolver->reject("data not found");
      return true;
    }
    if (payload->kind == ChannelPayload::Kind::Json)
      call.resolver->resolveJsonText(std::move(payload->data));
    else
      call.resolver->resolveRaw(std::move(payload->data));
    return true;
  }

 private:
  Bridge& bridge_;
};

}  // namespace

void addFetchFamily(Bridge& bridge) {
  std::string_view command = protocol::channelFetchCommand;  // "plugin:{name}|fetch"
  // Seven is the length of "plugin:", so "plugin:abc|fetch" yields "abc".
  std::string_view name = command.substr(7, command.find('|') - 7);
  bridge.addFamily(std::string(name), std::make_shared<FetchFamily>(bridge));
}

}  // namespace hlasivo
