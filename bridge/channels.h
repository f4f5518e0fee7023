// Result channels: one-way streams of messages from the shell to one page callback. Small
// messages travel inside a callback script; larger ones are parked in the web view's
// payload store and fetched by the page with the channel-fetch command.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/invoke.h"
#include "ground/result.h"

namespace hlasivo {

class Bridge;

struct ChannelPayload {
  enum class Kind { Json, Raw };
  Kind kind = Kind::Json;
  std::string data;  // JSON text or raw bytes
};

// Largest JSON text and raw payload that still travel inside a script.
inline constexpr size_t kMaxDirectJson = 8191;
inline constexpr size_t kMaxDirectRaw = 1023;

// The document a payload or channel belongs to: the web view's document number
// (Application::document) and the origin of its page (empty where it is not known: then only
// the number is compared).
struct PayloadOwner {
  uint64_t document = 0;
  std::string origin;
};

// One store of parked payloads per open web view, each with its own lock. A store exists
// from the web view's set-up to its closing; nothing is parked for a web view without one. A
// payload belongs to the document it was parked for: only a fetch from that document takes
// it, and it goes when another document replaces that one. Data ids are random (from the
// system's cryptographic generator) and distinct within a store, so that no document can
// guess another's.
class PayloadStores {
 public:
  // `randomId` draws one candidate data id.
  explicit PayloadStores(std::function<uint32_t()> randomId) : randomId_(std::move(randomId)) {}

  void open(const std::string& webview);
  // The data id, or nothing when the web view has no store (it closed, or never opened).
  std::optional<uint32_t> park(const std::string& webview, const PayloadOwner& owner, ChannelPayload payload);
  // The payload parked under `dataId` for the document `caller` names; nothing for any other.
  std::optional<ChannelPayload> take(const std::string& webview, const PayloadOwner& caller, uint32_t dataId);
  // Another document replaced the one the web view showed: what was parked for others goes.
  void documentCreated(const std::string& webview, uint64_t document);
  void drop(const std::string& webview);
  size_t size(const std::string& webview);

 private:
  struct Entry {
    PayloadOwner owner;
    ChannelPayload payload;
  };
  struct Store {
    std::mutex mutex;
    std::map<uint32_t, Entry> entries;
  };
  std::shared_ptr<Store> store(const std::string& webview);

  std::function<uint32_t()> randomId_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Store>> stores_;
};

class Channel {
 public:
  // A response channel carries one result; a page-created channel numbers its messages
  // and ends with { end: true, index } when its owner lets go of it.
  // It belongs to the document `owner` names: once another document replaced that one, it
  // sends nothing more.
  Channel(Bridge& bridge, std::string webview, PayloadOwner owner, uint32_t callback, bool pageCreated);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  Status send(ChannelPayload payload);
  Status sendJson(std::string text) { return send({ChannelPayload::Kind::Json, std::move(text)}); }
  uint32_t callbackId() const { return callback_; }
  const std::string& webview() const { return webview_; }
  bool pageCreated() const { return pageCreated_; }

 private:
  // Whether the channel's document is the one its web view shows.
  bool documentShown() const;

  Bridge& bridge_;
  std::string webview_;
  PayloadOwner owner_;
  uint32_t callback_;
  bool pageCreated_;
  std::atomic<uint32_t> counter_{0};
};

// Decodes a "__CHANNEL__:{callback id}" argument into a page-created channel of the calling
// document.
Result<std::shared_ptr<Channel>> decodeChannel(Bridge& bridge, const PageCall& call, const Json& value);
// The same for the document a web view shows now.
Result<std::shared_ptr<Channel>> decodeChannel(Bridge& bridge, const std::string& webview, const Json& value);

// The document that made a call, as the owner of what is parked or sent for it.
PayloadOwner callOwner(const PageCall& call);

// The detail text of a channel argument in the wrong form.
std::string invalidChannelDetail(const Json& value);

}  // namespace hlasivo
