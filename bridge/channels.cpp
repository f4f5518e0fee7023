/*
 * Carries messages from the shell to one page callback. Channel::send writes a small payload
 * straight into a callback script; a larger one is parked in PayloadStores, and the script has the
 * page fetch it by data id and pass the response to the same callback. PayloadOwner ties the two
 * together: take compares it with the caller, and send compares its document number with the one
 * the web view shows. Parking works only between open and drop for that web view.
 */
#include "bridge/channels.h"

#include <charconv>

#include "bridge/bridge.h"
#include "ground/protocol.h"

namespace hlasivo {

// ---------------------------------------------------------------- payload stores

std::shared_ptr<PayloadStores::Store> PayloadStores::store(const std::string& webview) {
  // mutex_ guards just the map. The caller gets its own shared pointer, so a store that drop
  // removes meanwhile stays alive until the caller is done with it.
  std::lock_guard lock(mutex_);
  auto it = stores_.find(webview);
  return it == stores_.end() ? nullptr : it->second;
}

void PayloadStores::open(const std::string& webview) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves an existing store alone, so a second open keeps what is parked.
  stores_.try_emplace(webview, std::make_shared<Store>());
}

std::optional<uint32_t> PayloadStores::park(const std::string& webview, const PayloadOwner& owner,
                                            ChannelPayload payload) {
  auto s = store(webview);
  if (!s) return std::nullopt;
  std::lock_guard lock(s->mutex);
  // The id is drawn and inserted under one lock; otherwise two threads could settle on the same
  // free id and emplace would discard the second payload.
  uint32_t id = randomId_();
  while (s->entries.count(id)) id = randomId_();
  s->entries.emplace(id, Entry{owner, std::move(payload)});
  return id;
}

std::optional<ChannelPayload> PayloadStores::take(const std::string& webview, const PayloadOwner& caller,
                                                  uint32_t dataId) {
  auto s = store(webview);
  if (!s) return std::nullopt;
  std::lock_guard lock(s->mutex);
  auto it = s->entries.find(dataId);
  if (it == s->entries.end()) return std::nullopt;
  const PayloadOwner& owner = it->second.owner;
  // A mismatch answers like an unknown id and leaves the payload in place for its owner. An owner
  // with document 5 and no origin accepts a caller from document 5 whatever its origin.
  if (owner.document != caller.document || (!owner.origin.empty() && owner.origin != caller.origin))
    return std::nullopt;
  // Moved out before erase destroys the entry. `owner` refers into that entry, so it must not be
  // used after the erase.
  auto payload = std::move(it->second.payload);
  s->entries.erase(it);
  return payload;
}

void PayloadStores::documentCreated(const std::string& webview, uint64_t document) {
  auto s = store(webview);
  if (!s) return;
  std::lock_guard lock(s->mutex);
  // Compares numbers instead of clearing the store, so a payload already parked for the new
  // document survives.
  std::erase_if(s->entries, [document](const auto& entry) { return entry.second.owner.document != document; });
}

void PayloadStores::drop(const std::string& webview) {
  std::lock_guard lock(mutex_);
  stores_.erase(webview);
}

size_t PayloadStores::size(const std::string& webview) {
  auto s = store(webview);
  if (!s) return 0;
  std::lock_guard lock(s->mutex);
  return s->entries.size();
}

// ---------------------------------------------------------------- channels

Channel::Channel(Bridge& bridge, std::string webview, PayloadOwner owner, uint32_t callback, bool pageCreated)
    : bridge_(bridge),
      webview_(std::move(webview)),
      owner_(std::move(owner)),
      callback_(callback),
      pageCreated_(pageCreated) {}

bool Channel::documentShown() const { return bridge_.app().document(webview_) == owner_.document; }

Channel::~Channel() {
  if (!pageCreated_ || !documentShown()) return;
  // The owner let go: one last message tells the page how many came before it.
  std::string value = "{end: true, index: " + std::to_string(counter_.load()) + "}";
  (void)bridge_.evaluate(webview_, bridge_.callbackScript(callback_, value));
}

Status Channel::send(ChannelPayload payload) {
  std::optional<uint32_t> index;
  // Page-created channels count from 0: a third message `x` goes out as {message: x, index: 2},
  // while a response channel passes `x` bare.
  if (pageCreated_) index = counter_.fetch_add(1);
  auto wrap = [&](const std::string& message) {
    return index ? "{message: " + message + ", index: " + std::to_string(*index) + "}" : message;
  };
  // Another document's page would get what was meant for this one.
  if (!documentShown()) return makeError("the channel's document is gone");
  // Both limits are inclusive: JSON text of 8191 bytes goes in the script and 8192 is parked; for
  // raw bytes the step is from 1023 to 1024.
  bool direct = payload.kind == ChannelPayload::Kind::Json ? payload.data.size() <= kMaxDirectJson
                                                           : payload.data.size() <= kMaxDirectRaw;
  if (direct) {
    std::string value =
        payload.kind == ChannelPayload::Kind::Json ? wrap(payload.data) : wrap(arrayBufferExpression(payload.data));
    return bridge_.evaluate(webview_, bridge_.callbackScript(callback_, value));
  }
  auto parked = bridge_.payloads().park(webview_, owner_, std::move(payload));
  if (!parked) return makeError("webview not found");
  const uint32_t dataId = *parked;
  const std::string& b = bridge_.bridgeExpression();
  // Here wrap gets the name of the script's own variable, not message text. The index was fixed
  // before the fetch, so a message that arrives after a later, direct one still shows its place.
  std::string script = b + ".invoke(" + Json(protocol::channelFetchCommand).dump() + ", null, {headers: {" +
                       Json(protocol::channelIdHeader).dump() + ": " + Json(std::to_string(dataId)).dump() +
                       "}}).then(function (response) { " + b + ".runCallback(" + std::to_string(callback_) + ", " +
                       wrap("response") + "); }, function (error) { console.error(error); })";
  return bridge_.evaluate(webview_, std::move(script));
}

std::string invalidChannelDetail(const Json& value) {
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return "invalid channel value `" + text + "`, expected a string in the `__CHANNEL__:ID` format";
}

namespace {

Result<std::shared_ptr<Channel>> decodeChannelFor(Bridge& bridge, const std::string& webview, PayloadOwner owner,
                                                  const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::string_view prefix = protocol::channelPrefix;
    if (text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
      uint32_t id = 0;
      const char* first = text.data() + prefix.size();
      const char* last = text.data() + text.size();
      auto [end, ec] = std::from_chars(first, last, id);
      // The digits must fill the rest of the text and fit 32 bits: "__CHANNEL__:7" gives callback
      // 7, while "7x", "-1" or 4294967296 after the prefix ends in the error below.
      if (ec == std::errc() && end == last)
        return std::make_shared<Channel>(bridge, webview, std::move(owner), id, true);
    }
  }
  return Error{invalidChannelDetail(value)};
}

}  // namespace

Result<std::shared_ptr<Channel>> decodeChannel(Bridge& bridge, const PageCall& call, const Json& value) {
  return decodeChannelFor(bridge, call.webview, callOwner(call), value);
}

Result<std::shared_ptr<Channel>> decodeChannel(Bridge& bridge, const std::string& webview, const Json& value) {
  // There is no call to take an origin from, so it stays empty and a later fetch is matched on the
  // document number alone.
  return decodeChannelFor(bridge, webview, PayloadOwner{bridge.app().document(webview), {}}, value);
}

PayloadOwner callOwner(const PageCall& call) { return PayloadOwner{call.document, originOf(call.request.origin)}; }

}  // namespace hlasivo
