#include "bridge/events.h"

#include <unicode/uchar.h>

#include "bridge/args.h"
#include "bridge/bridge.h"
#include "url/percent.h"

namespace hlasivo {

namespace {

constexpr const char* kListenersObject = "__internal_unstable_listeners_object_id__";
constexpr const char* kListenersFunction = "__internal_unstable_listeners_function_id__";

// The payload as a delivery script writes it, appended to the script: its JSON text as is,
// or, for a long object or array, JSON.parse of that text (the callback script's form), which
// the engine reads many times faster than an object literal of the same text. Both give the
// same value, except for a "__proto__" key, which an object literal takes as the prototype:
// such payloads keep the literal form. The text is the JSON writer's, which never spells that
// key with escapes.
void appendDeliveryPayload(std::string& script, std::string_view payloadText) {
  if (payloadText.find("\"__proto__\"") != std::string_view::npos)
    script += payloadText;
  else
    appendCallbackValue(script, payloadText);
}

constexpr std::pair<EventTarget::Kind, const char*> kKindNames[] = {
    {EventTarget::Kind::Any, "Any"},         {EventTarget::Kind::AnyLabel, "AnyLabel"},
    {EventTarget::Kind::App, "App"},         {EventTarget::Kind::Window, "Window"},
    {EventTarget::Kind::Webview, "Webview"}, {EventTarget::Kind::WebviewWindow, "WebviewWindow"},
};

bool hasLabel(EventTarget::Kind kind) { return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App; }

bool isNumeric(char32_t c) {
  auto category = u_charType(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// Emitted to `emitted`, does a registration on `registered` receive it?
bool targetMatches(const EventTarget& emitted, const EventTarget& registered) {
  using K = EventTarget::Kind;
  if (emitted.kind == K::Any || registered.kind == K::Any) return true;
  switch (emitted.kind) {
    case K::AnyLabel: return registered.kind != K::App && registered.label == emitted.label;
    case K::App: return registered.kind == K::App;
    case K::Window:
    case K::Webview:
    case K::WebviewWindow:
      return (registered.kind == K::AnyLabel || registered.kind == emitted.kind) && registered.label == emitted.label;
    case K::Any: break;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- names and targets

bool isValidEventName(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    auto c = url::decodeUtf8At(name, i);
    if (!c) return false;
    if ((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || *c == '-' || *c == '/' ||
        *c == ':' || *c == '_')
      continue;
    if (*c > 127 && (u_hasBinaryProperty(static_cast<UChar32>(*c), UCHAR_ALPHABETIC) || isNumeric(*c))) continue;
    return false;
  }
  return true;
}

Json EventTarget::toJson() const {
  Json j = Json::object();
  for (auto [k, text] : kKindNames)
    if (k == kind) j["kind"] = text;
  if (hasLabel(kind)) j["label"] = label;
  return j;
}

Result<EventTarget> EventTarget::fromJson(const Json& value) {
  if (!value.is_object()) return Error{describeMismatch(value, "internally tagged enum EventTarget")};
  auto kind = value.find("kind");
  if (kind == value.end()) return Error{"missing field `kind`"};
  if (!kind->is_string()) return Error{describeMismatch(*kind, "variant identifier")};
  const auto& text = kind->get_ref<const std::string&>();
  for (auto [k, name] : kKindNames) {
    if (text != name) continue;
    EventTarget target{k, {}};
    if (hasLabel(k)) {
      auto label = value.find("label");
      if (label == value.end()) return Error{"missing field `label`"};
      if (!label->is_string()) return Error{describeMismatch(*label, "a string")};
      target.label = label->get<std::string>();
    }
    return target;
  }
  return Error{"unknown variant `" + text +
               "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"};
}

// ---------------------------------------------------------------- emission

namespace {

// The listeners an emission to `target` reaches: all of them for Any, else those whose own
// target matches.
EventHub::TargetFilter filterFor(const EventTarget& target) {
  if (target.kind == EventTarget::Kind::Any) return nullptr;
  return [target](const EventTarget& registered) { return targetMatches(target, registered); };
}

}  // namespace

EventHub::EventHub(Bridge& bridge) : bridge_(bridge) {}

Status EventHub::emit(std::string_view name, const std::optional<Json>& payload) {
  return emitFiltered(name, payload, nullptr);
}

Status EventHub::emitTo(const EventTarget& target, std::string_view name, const std::optional<Json>& payload) {
  return emitFiltered(name, payload, filterFor(target));
}

Status EventHub::emitForWindow(const std::string& window, std::string_view name, const std::optional<Json>& payload) {
  using K = EventTarget::Kind;
  return emitFiltered(name, payload, [window](const EventTarget& t) {
    return t.kind == K::Any || ((t.kind == K::Window || t.kind == K::WebviewWindow) && t.label == window);
  });
}

Status EventHub::emitText(std::string_view name, std::string_view payloadText) {
  return emitTextFiltered(name, payloadText, nullptr);
}

Status EventHub::emitToText(const EventTarget& target, std::string_view name, std::string_view payloadText) {
  return emitTextFiltered(name, payloadText, filterFor(target));
}

Status EventHub::emitFiltered(std::string_view name, const std::optional<Json>& payload, const TargetFilter& filter) {
  if (!isValidEventName(name))
    return makeError("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
  std::string payloadText;
  try {
    payloadText = payload ? payload->dump() : "null";  // serialised once for every page and listener
  } catch (const Json::exception& e) { return makeError(e.what()); }
  return emitTextFiltered(name, payloadText, filter);
}

Status EventHub::emitTextFiltered(std::string_view name, std::string_view payloadText, const TargetFilter& filter) {
  if (!isValidEventName(name))
    return makeError("only alphanumeric, '-', '/', ':', '_' permitted for event names: " + std::string(name));
  const std::string nameText(name);
  {
    std::lock_guard lock(pageMutex_);
    for (const auto& [webview, names] : page_) {
      auto entry = names.find(nameText);
      if (entry == names.end()) continue;
      // Only web views that still exist are visited.
      if (bridge_.app().windowOfWebview(webview).empty()) continue;
      std::string ids = "[";
      for (const auto& r : entry->second) {
        if (filter && !filter(r.target)) continue;
        if (ids.size() > 1) ids += ',';
        ids += std::to_string(r.id);
      }
      ids += ']';
      // The payload is written straight into the script: a long one is never copied twice.
      std::string script;
      script.reserve(payloadText.size() + payloadText.size() / 16 + ids.size() + nameText.size() + 128);
      script += "(function () { var dispatch = window['";
      script += kListenersFunction;
      script += "']; if (dispatch) { dispatch({event: '";
      script += nameText;
      script += "', payload: ";
      appendDeliveryPayload(script, payloadText);
      script += "}, ";
      script += ids;
      script += "); } })()";
      if (auto status = bridge_.evaluate(webview, std::move(script)); !status) return status;
    }
  }
  // Listeners inside the shell run after the page locks are released, on a copy, so that
  // they may emit themselves.
  std::vector<std::pair<uint32_t, ShellListener>> listeners;
  {
    std::lock_guard lock(shellMutex_);
    for (const auto& r : shell_)
      if (r.name == nameText && (!filter || filter(r.target))) listeners.emplace_back(r.id, r.listener);
  }
  if (listeners.empty()) return {};
  const std::string payloadJson(payloadText);
  for (auto& [id, listener] : listeners) listener(id, payloadJson);
  return {};
}

bool EventHub::hasPageListener(std::string_view name, const TargetFilter& filter) const {
  std::lock_guard lock(pageMutex_);
  for (const auto& [webview, names] : page_) {
    auto entry = names.find(std::string(name));
    if (entry == names.end()) continue;
    const uint64_t shown = bridge_.app().document(webview);
    for (const auto& r : entry->second)
      if (r.document == shown && (!filter || filter(r.target))) return true;
  }
  return false;
}

uint32_t EventHub::listen(std::string name, EventTarget target, ShellListener listener) {
  uint32_t id = nextId();
  std::lock_guard lock(shellMutex_);
  shell_.push_back({std::move(name), std::move(target), id, std::move(listener)});
  return id;
}

void EventHub::unlisten(uint32_t id) {
  std::lock_guard lock(shellMutex_);
  std::erase_if(shell_, [id](const ShellRegistration& r) { return r.id == id; });
}

// ---------------------------------------------------------------- page registrations

Result<uint32_t> EventHub::listenFromPage(const std::string& webview, uint64_t document, const std::string& name,
                                          const EventTarget& target, uint32_t handler) {
  uint32_t id = nextId();
  std::string o = std::string("window['") + kListenersObject + "']";
  // The store and its per-name objects have no prototype; records are non-enumerable,
  // non-writable and configurable.
  std::string script = "(function () { if (!Object.prototype.hasOwnProperty.call(window, '" +
                       std::string(kListenersObject) + "')) { Object.defineProperty(window, '" + kListenersObject +
                       "', { value: Object.create(null) }); } var store = " + o + "; if (!('" + name +
                       "' in store)) { " + "Object.defineProperty(store, '" + name +
                       "', { value: Object.create(null) }); } " + "Object.defineProperty(store['" + name + "'], '" +
                       std::to_string(id) + "', { value: { target: " + target.toJson().dump() +
                       ", handlerId: " + std::to_string(handler) +
                       " }, writable: false, enumerable: false, configurable: true }); })()";
  // The page learns of the registration before the table changes.
  if (auto status = bridge_.evaluate(webview, std::move(script)); !status) return status.error();
  std::lock_guard lock(pageMutex_);
  page_[webview][name].push_back({target, id, document});
  return id;
}

void EventHub::unlistenFromPage(const std::string& name, uint32_t id) {
  std::lock_guard lock(pageMutex_);
  for (auto& [webview, names] : page_) {
    auto entry = names.find(name);
    if (entry == names.end()) continue;
    std::erase_if(entry->second, [id](const Registration& r) { return r.id == id; });
    if (entry->second.empty()) names.erase(entry);
  }
}

void EventHub::dropWebview(const std::string& webview) {
  std::lock_guard lock(pageMutex_);
  page_.erase(webview);
}

}  // namespace hlasivo
