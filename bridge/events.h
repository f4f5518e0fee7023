// Events between the shell and the page: named, fire-and-forget messages with a JSON
// payload, delivered to the page listeners registered through "plugin:event|listen" and to
// listeners inside the shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bridge/invoke.h"
#include "ground/result.h"

namespace hlasivo {

class Bridge;

// What a listener listens on, or what an emission is addressed to.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for AnyLabel, Window, Webview, WebviewWindow

  static EventTarget any() { return {}; }
  static EventTarget of(Kind kind, std::string label = {}) { return {kind, std::move(label)}; }
  Json toJson() const;
  // The JSON form {"kind": ..., "label": ...}; fails with the JSON reader's message.
  static Result<EventTarget> fromJson(const Json& value);
  bool operator==(const EventTarget&) const = default;
};

// The rule text for a name the page sends that is not a valid event name.
inline constexpr const char* kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters and digits (Unicode Alphabetic or Numeric), "-", "/", ":" and "_"; the empty name too.
bool isValidEventName(std::string_view name);

class EventHub {
 public:
  using ShellListener = std::function<void(uint32_t id, const std::string& payloadJson)>;
  using TargetFilter = std::function<bool(const EventTarget&)>;

  explicit EventHub(Bridge& bridge);

  // Shell-side emissions. A payload of std::nullopt is written null.
  Status emit(std::string_view name, const std::optional<Json>& payload = std::nullopt);
  Status emitTo(const EventTarget& target, std::string_view name, const std::optional<Json>& payload = std::nullopt);
  Status emitForWindow(const std::string& window, std::string_view name,
                       const std::optional<Json>& payload = std::nullopt);
  // The same with the payload as JSON text (a page's emission, whose payload arrives as text).
  Status emitText(std::string_view name, std::string_view payloadText);
  Status emitToText(const EventTarget& target, std::string_view name, std::string_view payloadText);
  // Whether a page listens for the event with a registration the filter takes, made by the
  // document its web view shows now (what an earlier document registered reaches no page).
  bool hasPageListener(std::string_view name, const TargetFilter& filter) const;

  // Listeners inside the shell; they get their id and the payload's JSON text.
  uint32_t listen(std::string name, EventTarget target, ShellListener listener);
  void unlisten(uint32_t id);

  // The page commands (run on the bridge's worker threads).
  // `document`: the web view's document that made the registration (Application::document).
  Result<uint32_t> listenFromPage(const std::string& webview, uint64_t document, const std::string& name,
                                  const EventTarget& target, uint32_t handler);
  void unlistenFromPage(const std::string& name, uint32_t id);

  // A web view closed (or its window was destroyed): its registrations go.
  void dropWebview(const std::string& webview);

  uint32_t nextId() { return nextId_.fetch_add(1); }

 private:
  Status emitFiltered(std::string_view name, const std::optional<Json>& payload, const TargetFilter& filter);
  Status emitTextFiltered(std::string_view name, std::string_view payloadText, const TargetFilter& filter);

  Bridge& bridge_;
  std::atomic<uint32_t> nextId_{0};

  struct Registration {
    EventTarget target;
    uint32_t id;
    uint64_t document;
  };
  // web view label → event name → registrations
  mutable std::mutex pageMutex_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::vector<Registration>>> page_;

  struct ShellRegistration {
    std::string name;
    EventTarget target;
    uint32_t id;
    ShellListener listener;
  };
  std::mutex shellMutex_;
  std::vector<ShellRegistration> shell_;
};

}  // namespace hlasivo
