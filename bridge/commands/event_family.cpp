/*
 * Connects pages and the window system to the bridge's EventHub. In one direction EventFamily
 * decodes a page's listen, unlisten, emit and emit_to calls, passes them to the hub and settles
 * the call's resolver, on a worker thread. In the other, attachWindowEvents installs observers on
 * the application that turn window changes into prefixed events with JSON payloads. The close
 * observer also asks the hub for page listeners to decide whether the window may close.
 */
#include "bridge/commands/event_family.h"

#include <cmath>

#include "bridge/args.h"
#include "bridge/bridge.h"
#include "bridge/events.h"
#include "hlasivo/build_settings.h"
#include "url/percent.h"

namespace hlasivo {

namespace {

// The event name argument: a text that keeps the event-name rule.
Result<std::string> eventName(const Args& args) {
  auto name = args.string("event");
  if (!name) return name.error();
  if (!isValidEventName(*name)) return args.fail("event", kEventNameRule);
  return name;
}

// The payload argument as JSON text: "null" when absent or null. The text is a view of the
// call's body or of `storage`.
Result<std::string_view> payloadText(const Args& args, std::string& storage) {
  // Json exceptions raised while the argument is read become an ordinary error here, so the
  // callers need only one way to reject.
  try {
    auto text = args.optionalJsonText("payload", storage);
    if (!text) return text.error();
    return *text ? **text : std::string_view("null");
  } catch (const Json::exception& e) { return Error{e.what()}; }
}

Result<EventTarget> eventTarget(const Args& args) {
  auto value = args.json("target");
  if (!value) return value.error();
  auto target = EventTarget::fromJson(*value);
  // The parser's message is reported against the "target" argument, in the same form as other
  // argument failures.
  if (!target) return args.fail("target", target.error().message);
  return target;
}

// Each command method settles the resolver on every path it returns by: it rejects at the first
// argument that fails to decode, and otherwise resolves. Methods take the call as const because
// they may run on a copy held by a closure.
class EventFamily final : public CommandFamily {
 public:
  explicit EventFamily(Bridge& bridge) : bridge_(bridge) {}

  bool handle(std::string_view command, PageCall& call) override {
    // The method is chosen before the call is touched, so an unknown command returns false with
    // the call still whole. True means the command was taken, even if it is then rejected.
    void (EventFamily::*run)(const PageCall&) = nullptr;
    if (command == "listen")
      run = &EventFamily::listen;
    else if (command == "unlisten")
      run = &EventFamily::unlisten;
    else if (command == "emit")
      run = &EventFamily::emit;
    else if (command == "emit_to")
      run = &EventFamily::emitTo;
    else
      return false;
    // The event commands run on the run-time's worker threads: the bridge calls them there.
    // Called on the main thread all the same, the call (its body may be large) moves there.
    if (!bridge_.app().shell().onMainThread()) {
      (this->*run)(call);
      return true;
    }
    // The closure owns the moved call and keeps the chosen method rather than `command`, which is
    // only a view and may not outlast this function. It also holds `this`, so the family must
    // outlive the spawned work.
    bridge_.runtime().spawn([this, run, call = std::move(call)] { (this->*run)(call); });
    return true;
  }

  bool runsOnWorkers(std::string_view command) const override {
    // Keep these names in step with handle: a command added only there would not be reported as
    // one for the workers.
    return command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to";
  }

 private:
  void listen(const PageCall& call) {
    Args args(call);
    auto name = eventName(args);
    if (!name) return call.resolver->reject(name.error().message);
    auto target = eventTarget(args);
    if (!target) return call.resolver->reject(target.error().message);
    auto handler = args.u32("handler");
    if (!handler) return call.resolver->reject(handler.error().message);
    // The document number goes along with the web view's label, since the same web view can show
    // another document later. The id sent back is a number like the `eventId` that unlisten reads.
    auto id = bridge_.events().listenFromPage(call.webview, call.document, *name, *target, *handler);
    if (!id) return call.resolver->reject(id.error().message);
    call.resolver->resolve(*id);
  }

  void unlisten(const PageCall& call) {
    Args args(call);
    auto name = eventName(args);
    if (!name) return call.resolver->reject(name.error().message);
    auto id = args.u32("eventId");
    if (!id) return call.resolver->reject(id.error().message);
    bridge_.events().unlistenFromPage(*name, *id);
    call.resolver->resolve(nullptr);
  }

  void emit(const PageCall& call) {
    Args args(call);
    auto name = eventName(args);
    if (!name) return call.resolver->reject(name.error().message);
    // Declared outside payloadText because the returned view may point into it; it has to live
    // until emitText has returned.
    std::string storage;
    auto payload = payloadText(args, storage);
    if (!payload) return call.resolver->reject(payload.error().message);
    auto status = bridge_.events().emitText(*name, *payload);
    if (!status) return call.resolver->reject(status.error().message);
    call.resolver->resolve(nullptr);
  }

  void emitTo(const PageCall& call) {
    Args args(call);
    // The target is decoded before the name, so a call with both wrong is rejected for its target.
    auto target = eventTarget(args);
    if (!target) return call.resolver->reject(target.error().message);
    auto name = eventName(args);
    if (!name) return call.resolver->reject(name.error().message);
    std::string storage;
    auto payload = payloadText(args, storage);
    if (!payload) return call.resolver->reject(payload.error().message);
    auto status = bridge_.events().emitToText(*target, *name, *payload);
    if (!status) return call.resolver->reject(status.error().message);
    call.resolver->resolve(nullptr);
  }

  Bridge& bridge_;
};

std::string shellEvent(const char* suffix) { return std::string(build::eventPrefix) + suffix; }

Json sizeJson(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json positionJson(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }

}  // namespace

void addEventFamily(Bridge& bridge) { bridge.addFamily("event", std::make_shared<EventFamily>(bridge)); }

void attachWindowEvents(Application& app, Bridge& bridge) {
  EventHub& events = bridge.events();
  // The observers keep references to the application and the event hub, so both must exist for as
  // long as an observer can be called.
  app.setWindowEventObserver([&app, &events](const std::string& window, const WindowEvent& e) {
    using K = WindowEvent::Kind;
    // The hub's result is dropped: an observer has no caller to report a failed delivery to.
    auto toWindow = [&](const char* suffix, std::optional<Json> payload) {
      (void)events.emitForWindow(window, shellEvent(suffix), payload);
    };
    switch (e.kind) {
      case K::Resized: return toWindow("resize", sizeJson(e.size));
      case K::Moved: return toWindow("move", positionJson(e.position));
      case K::Focused: return toWindow("focus", std::nullopt);
      case K::Blurred: return toWindow("blur", std::nullopt);
      case K::ScaleChanged: {
        // JSON has no number for NaN or infinity, so such a factor is sent as null.
        Json scale = std::isfinite(e.scaleFactor) ? Json(e.scaleFactor) : Json(nullptr);
        return toWindow("scale-change", Json{{"scaleFactor", scale}, {"size", sizeJson(e.size)}});
      }
      case K::ThemeChanged: return toWindow("theme-changed", Json(themeName(e.theme)));
      case K::DragEnter:
      case K::DragOver:
      case K::DragDrop:
      case K::DragLeave: {
        const char* suffix = e.kind == K::DragEnter  ? "drag-enter"
                             : e.kind == K::DragOver ? "drag-over"
                             : e.kind == K::DragDrop ? "drag-drop"
                                                     : "drag-leave";
        // Enter and drop carry the position and the paths, over carries the position only, and
        // leave has no payload at all.
        std::optional<Json> payload;
        if (e.kind != K::DragLeave) {
          payload = Json{{"position", positionJson(e.position)}};
          if (e.kind != K::DragOver) {
            Json paths = Json::array();
            for (const auto& p : e.paths) {
              // A path that is not valid Unicode cannot be written: the event is not delivered.
              if (!url::isValidUtf8(p)) return;
              paths.push_back(p);
            }
            (*payload)["paths"] = std::move(paths);
          }
        }
        // A web-view window (its single web view bears its label) addresses drags to the label.
        if (app.windowOfWebview(window) == window)
          (void)events.emitTo(EventTarget::of(EventTarget::Kind::AnyLabel, window), shellEvent(suffix), payload);
        else
          (void)events.emitForWindow(window, shellEvent(suffix), payload);
        return;
      }
    }
  });
  app.setCloseObserver([&events](const std::string& window) {
    using K = EventTarget::Kind;
    const std::string name = shellEvent("close-requested");
    // Only a page listener aimed at this very window, as Window or WebviewWindow, holds it open;
    // one for another label or target kind does not. The answer is taken before the event goes
    // out, so what listeners do in response cannot change it.
    bool veto = events.hasPageListener(name, [&](const EventTarget& t) {
      return (t.kind == K::Window || t.kind == K::WebviewWindow) && t.label == window;
    });
    (void)events.emitForWindow(window, name);
    // False keeps the window open. The event has been emitted in either case.
    return !veto;
  });
  app.setDestroyedObserver(
      [&events](const std::string& window) { (void)events.emitForWindow(window, shellEvent("destroyed")); });
  // These two go through emit rather than emitForWindow, so the label travels in the payload to
  // say which window or web view is meant.
  app.setCreatedObservers(
      [&events](const std::string& label) {
        (void)events.emit(shellEvent("window-created"), Json{{"label", label}});
      },
      [&events](const std::string& label) {
        (void)events.emit(shellEvent("webview-created"), Json{{"label", label}});
      });
}

}  // namespace hlasivo
