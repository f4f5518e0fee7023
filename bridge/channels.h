// Result channels: one-way streams of messages from the shell to one page callback. Small
// messages travel inside a callback script; larger ones are parked in the web view's
// payload store and fetched by the page with the channel-fetch command.
#pragma once

#include <atomic>
#include <cstdint>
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

// One store of parked payloads per open web view, each with its own lock. A store exists
// from the web view's set-up to its closing; nothing is parked for a web view without one.
class PayloadStores {
 public:
  void open(const std::string& webview);
  // The data id, or nothing when the web view has no store (it closed, or never opened).
  std::optional<uint32_t> park(const std::string& webview, ChannelPayload payload);
  std::optional<ChannelPayload> take(const std::string& webview, uint32_t dataId);
  void drop(const std::string& webview);
  size_t size(const std::string& webview);

 private:
  struct Store {
    std::mutex mutex;
    std::map<uint32_t, ChannelPayload> entries;
  };
  std::shared_ptr<Store> store(const std::string& webview);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Store>> stores_;
  std::atomic<uint32_t> nextId_{0};
};

class Channel {
 public:
  // A response channel carries one result; a page-created channel numbers its messages
  // and ends with { end: true, index } when its owner lets go of it.
  Channel(Bridge& bridge, std::string webview, uint32_t callback, bool pageCreated);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  Status send(ChannelPayload payload);
  Status sendJson(std::string text) { return send({ChannelPayload::Kind::Json, std::move(text)}); }
  uint32_t callbackId() const { return callback_; }
  const std::string& webview() const { return webview_; }
  bool pageCreated() const { return pageCreated_; }

 private:
  Bridge& bridge_;
  std::string webview_;
  uint32_t callback_;
  bool pageCreated_;
  std::atomic<uint32_t> counter_{0};
};

// Decodes a "__CHANNEL__:{callback id}" argument into a page-created channel of the calling web view.
Result<std::shared_ptr<Channel>> decodeChannel(Bridge& bridge, const std::string& webview, const Json& value);

// The detail text of a channel argument in the wrong form.
std::string invalidChannelDetail(const Json& value);

// Bytes as a JavaScript expression that yields an ArrayBuffer.
std::string arrayBufferExpression(std::string_view bytes);

}  // namespace hlasivo
