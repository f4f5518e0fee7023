// Sequences of granted calls that build on each other: menus, tray icons, images, resources,
// events and the page channels they take, run one after another through the real bridge on
// the in-memory backend, from the service's page. One call alone cannot make a submenu that
// sits in two menus, or a tray icon that shows it; a sequence can.
//
// Input: up to kMaxSteps steps, each an opcode byte (modulo the number of operations) and the
// operand bytes its operation reads; a missing byte reads as 0. An operand that names an object
// picks, modulo their number, one of the objects that earlier steps of the same input got
// back (menus and items, tray icons, images, listeners), so that a mutation of one byte
// rewires a shape rather than breaking it. The operations (opcodes from 0, in this order) and
// their operands:
//
//   new_menu f            "plugin:menu|new" of a Menu; f bit 0: with a handler channel
//   new_submenu t f       a Submenu with text t
//   new_item f            an item; f bits 0-1: MenuItem, Check, Predefined, Icon; bits 2-4: id;
//                         bit 5: handler channel
//   new_nested f n e...   a Menu (f even) or Submenu with n % 4 + 1 elements (see below)
//   create_default
//   append c n e...       into container c, n % 3 + 1 elements
//   prepend c n e...
//   insert c p n e...     at position p % 4
//   remove c i            item i out of container c
//   remove_at c p
//   items c               (the items handed out join the objects)
//   get c i               the item of c with the id of object i
//   set_text i t
//   set_enabled i f
//   property i w v        text, is_enabled, is_checked, set_checked, set_accelerator, set_icon
//   popup c f             as a context menu of the main window; f bit 0: at a point
//   tray_new c f          f bit 0: handler channel; bits 1-2: id; bit 3: icon; bit 4: tooltip;
//                         bit 5: no menu
//   tray_set_menu t c     c 255: no menu
//   tray_set t w v        tooltip, title, visible, icon, show menu on left click
//   tray_by_id w t        get_by_id (w even) or remove_by_id of tray t's id (or an unknown one)
//   image_new w h f       (w % 8 + 1) × (h % 8 + 1) pixels; f bit 7: one byte short
//   image_read i w        rgba (w even) or size
//   close r               "plugin:resources|close" of any handed-out rid
//   listen n h            event n, handler callback h; n bit 7: the main window as target
//   emit n l              payload of 24 × l characters (none for 0); n bit 7: emit_to Any
//   unlisten l
//   activate f            f bit 0: the platform chooses the menu item of object f >> 1, else
//                         it clicks tray icon f >> 1
//
// An element of an items list is one byte: below 0xC0 the object it picks, else a new item
// given by its options (0xC0: MenuItem, 0xD0: Check, 0xE0: separator, 0xF0: a submenu with
// one item; the low bits choose id and text).
//
// The target fails (prints the steps and traps) when a step's work is out of proportion to
// what the input built, counting work as the in-memory backend records it, not by time:
//   - a menu as a tray icon receives it (when built and at every update) or as a popup shows
//     it has more entries than the menu objects the input asked for: a tree in which every
//     object has one place has fewer;
//   - a step makes a tray icon update more often than once per element the step names, plus
//     one (once per object for a menu choice, which turns over every check item of the id);
//   - a step's evaluated scripts or its answer outgrow its request, the input's requests and
//     the objects, tray icons and listeners it made, by a fixed factor.
// Each input runs in a program assembled for it alone and taken down after it, so that inputs
// are independent, nothing they made piles up, and what one leaks the leak check sees.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/harness.h"

using namespace hlasivo;

namespace {

constexpr size_t kMaxSteps = 64;
constexpr const char* kWebview = "main";

// Per-step allowances of the proportion checks.
constexpr size_t kScriptBase = 4096;      // bytes of scripts any step may cause
constexpr size_t kScriptPerObject = 512;  // and more per object, tray icon and listener
constexpr size_t kScriptPerRequest = 8;   // and per byte of the step's request
constexpr size_t kAnswerBase = 1024;
constexpr size_t kAnswerPerObject = 64;  // per object and per element named so far
constexpr size_t kAnswerPerRequest = 2;  // per byte of the input's requests so far

enum Op : uint8_t {
  kNewMenu,
  kNewSubmenu,
  kNewItem,
  kNewNested,
  kCreateDefault,
  kAppend,
  kPrepend,
  kInsert,
  kRemove,
  kRemoveAt,
  kItems,
  kGet,
  kSetText,
  kSetEnabled,
  kProperty,
  kPopup,
  kTrayNew,
  kTraySetMenu,
  kTraySet,
  kTrayById,
  kImageNew,
  kImageRead,
  kClose,
  kListen,
  kEmit,
  kUnlisten,
  kActivate,
  kOpCount,
};

// The objects "plugin:menu|create_default" makes: the menu, four submenus, 15 items.
constexpr size_t kDefaultMenuObjects = 20;

const char* const kTexts[] = {"",
                              "A",
                              "Soubor",
                              "Ztlumit mikrofon",
                              "\u00da\u017e\u0161",
                              "a&b",
                              "x\ty",
                              "dlouh\u00fd text polo\u017eky nab\u00eddky, kter\u00fd se nevejde"};
const char* const kIds[] = {"a", "b", "c", "d", "e"};  // beyond them: no id (a fresh one)
const char* const kItemKinds[] = {"MenuItem", "Check", "Predefined", "Icon"};
const char* const kPredefined[] = {"Separator", "Copy",     "Paste", "SelectAll",   "Undo", "About",
                                   "Services",  "Minimize", "Hide",  "CloseWindow", "Quit"};
const char* const kTrayIds[] = {"f1", "f2", "f3"};
const char* const kEventNames[] = {"a", "b", "tray-mute-toggle", "x/y:z_1", "bad name", "e2e-ping"};
const char* const kAccelerators[] = {"Ctrl+A", "CmdOrCtrl+Shift+Z", "nonsense+", ""};

template <class T, size_t N>
const T& choose(const T (&table)[N], uint8_t b) {
  return table[b % N];
}

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct MenuObject {
  uint32_t rid;
  std::string kind;
  std::string id;
  bool container() const { return kind == "Menu" || kind == "Submenu"; }
};

struct TrayObject {
  uint32_t rid;
  std::string id;
};

struct Listener {
  std::string event;
  uint32_t id;
};

size_t countEntries(const std::vector<MenuEntry>& entries) {
  size_t n = entries.size();
  for (const auto& e : entries) n += countEntries(e.children);
  return n;
}

std::string channel(uint8_t b) { return "__CHANNEL__:" + std::to_string(1000 + b); }

class Sequence {
 public:
  explicit Sequence(fuzzing::Harness& h) : h_(h), firstTray_(h.shell().trays().size()) {
    if (auto* window = h.shell().window(kWebview)) popupsSeen_ = window->popups().size();
    scriptsSeen_ = h.evaluated().bytes;
  }

  void run(Reader& in) {
    // A menu choice may close the window; calls from its page then go unanswered.
    while (!in.done() && steps_ < kMaxSteps && h_.app().webview(kWebview)) {
      ++steps_;
      step(in, Op(in.next() % kOpCount));
      check();
    }
  }

 private:
  // ------------------------------------------------------------ steps

  void step(Reader& in, Op op) {
    named_ = 0;
    moreUpdates_ = 0;
    stepRequest_ = 0;
    switch (op) {
      case kNewMenu: {
        uint8_t f = in.next();
        Json body{{"kind", "Menu"}};
        if (f & 1) body["handler"] = channel(f);
        newMenu(body, "Menu", 1);
        break;
      }
      case kNewSubmenu: {
        uint8_t t = in.next(), f = in.next();
        Json body{{"kind", "Submenu"}, {"options", {{"text", choose(kTexts, t)}}}};
        if (f & 1) body["handler"] = channel(f);
        newMenu(body, "Submenu", 1);
        break;
      }
      case kNewItem: {
        uint8_t f = in.next();
        const std::string kind = choose(kItemKinds, f);
        Json options{{"text", choose(kTexts, f >> 2)}};
        std::string id = idFor(f >> 2);
        if (!id.empty()) options["id"] = id;
        if (kind == "Predefined") options["item"] = choose(kPredefined, f >> 2);
        if (kind == "Check") options["checked"] = bool(f & 0x40);
        Json body{{"kind", kind}, {"options", options}};
        if (f & 0x20) body["handler"] = channel(f);
        newMenu(body, kind, 1);
        break;
      }
      case kNewNested: {
        uint8_t f = in.next();
        const char* kind = (f & 1) ? "Submenu" : "Menu";
        size_t created = 1;
        Json options{{"items", elements(in, in.next() % 4 + 1, created)}};
        if (f & 1) options["text"] = choose(kTexts, f >> 1);
        newMenu(Json{{"kind", kind}, {"options", options}}, kind, created);
        break;
      }
      case kCreateDefault: {
        objects_ += kDefaultMenuObjects;
        if (auto v = call("plugin:menu|create_default", Json::object()); v && v->is_array() && v->size() == 2)
          addObject((*v)[0], "Menu", (*v)[1]);
        break;
      }
      case kAppend:
      case kPrepend:
      case kInsert: {
        static const char* const names[] = {"plugin:menu|append", "plugin:menu|prepend", "plugin:menu|insert"};
        Json body = containerRef(in.next());
        if (op == kInsert) body["position"] = in.next() % 4;
        size_t created = 0;
        body["items"] = elements(in, in.next() % 3 + 1, created);
        objects_ += created;
        call(names[op - kAppend], body);
        break;
      }
      case kRemove: {
        Json body = containerRef(in.next());
        body["item"] = reference(in.next());
        call("plugin:menu|remove", body);
        break;
      }
      case kRemoveAt: {
        Json body = containerRef(in.next());
        body["position"] = in.next() % 4;
        handedOut(call("plugin:menu|remove_at", body));
        break;
      }
      case kItems: {
        if (auto v = call("plugin:menu|items", containerRef(in.next())); v && v->is_array())
          for (const auto& item : *v) handedOut(item);
        break;
      }
      case kGet: {
        Json body = containerRef(in.next());
        uint8_t i = in.next();
        body["id"] = objects().empty() ? std::string(choose(kIds, i)) : pick(objects(), i).id;
        handedOut(call("plugin:menu|get", body));
        break;
      }
      case kSetText: {
        Json body = objectRef(in.next());
        body["text"] = choose(kTexts, in.next());
        call("plugin:menu|set_text", body);
        break;
      }
      case kSetEnabled: {
        Json body = objectRef(in.next());
        body["enabled"] = bool(in.next() & 1);
        call("plugin:menu|set_enabled", body);
        break;
      }
      case kProperty: {
        Json body = objectRef(in.next());
        uint8_t w = in.next(), v = in.next();
        switch (w % 6) {
          case 0: call("plugin:menu|text", body); break;
          case 1: call("plugin:menu|is_enabled", body); break;
          case 2: call("plugin:menu|is_checked", body); break;
          case 3:
            body["checked"] = bool(v & 1);
            call("plugin:menu|set_checked", body);
            break;
          case 4:
            body["accelerator"] = (v & 1) ? Json(nullptr) : Json(choose(kAccelerators, v >> 1));
            call("plugin:menu|set_accelerator", body);
            break;
          default:
            body["icon"] = imageOrNull(v);
            call("plugin:menu|set_icon", body);
            break;
        }
        break;
      }
      case kPopup: {
        Json body = containerRef(in.next());
        uint8_t f = in.next();
        if (f & 1) body["at"] = {{(f & 2) ? "Logical" : "Physical", {{"x", f}, {"y", 7}}}};
        call("plugin:menu|popup", body);
        break;
      }
      case kTrayNew: {
        uint8_t c = in.next(), f = in.next();
        Json options = Json::object();
        if (!(f & 0x20)) options["menu"] = menuTuple(c);
        if (f & 6) options["id"] = kTrayIds[((f >> 1) & 3) - 1];
        if ((f & 8) && !images_.empty()) options["icon"] = pick(images_, c);
        if (f & 0x10) options["tooltip"] = choose(kTexts, c);
        Json body{{"options", options}};
        if (f & 1) body["handler"] = channel(f);
        if (auto v = call("plugin:tray|new", body); v && v->is_array() && v->size() == 2 && (*v)[1].is_string()) {
          addTray((*v)[0], (*v)[1].get<std::string>());
        }
        break;
      }
      case kTraySetMenu: {
        Json body = trayRef(in.next());
        uint8_t c = in.next();
        body["menu"] = c == 255 ? Json(nullptr) : menuTuple(c);
        call("plugin:tray|set_menu", body);
        break;
      }
      case kTraySet: {
        Json body = trayRef(in.next());
        uint8_t w = in.next(), v = in.next();
        switch (w % 5) {
          case 0:
            body["tooltip"] = (v & 1) ? Json(nullptr) : Json(choose(kTexts, v >> 1));
            call("plugin:tray|set_tooltip", body);
            break;
          case 1:
            body["title"] = choose(kTexts, v);
            call("plugin:tray|set_title", body);
            break;
          case 2:
            body["visible"] = bool(v & 1);
            call("plugin:tray|set_visible", body);
            break;
          case 3:
            body["icon"] = imageOrNull(v);
            call("plugin:tray|set_icon", body);
            break;
          default:
            body["onLeft"] = bool(v & 1);
            call("plugin:tray|set_show_menu_on_left_click", body);
            break;
        }
        break;
      }
      case kTrayById: {
        uint8_t w = in.next(), t = in.next();
        std::string id = trays_.empty() || t == 255 ? std::string(choose(kTrayIds, t)) : pick(trays_, t).id;
        if (w & 1) {
          call("plugin:tray|remove_by_id", Json{{"id", id}});
        } else if (auto v = call("plugin:tray|get_by_id", Json{{"id", id}}); v && v->is_number_unsigned()) {
          addTray(*v, id);
        }
        break;
      }
      case kImageNew: {
        uint8_t w = in.next(), hh = in.next(), f = in.next();
        uint32_t width = w % 8 + 1, height = hh % 8 + 1;
        size_t bytes = size_t(width) * height * 4 - ((f & 0x80) ? 1 : 0);
        Json rgba = Json::array();
        for (size_t i = 0; i < bytes; ++i) rgba.push_back(uint8_t(f + i * 31));
        if (auto v = call("plugin:image|new", Json{{"rgba", rgba}, {"width", width}, {"height", height}});
            v && v->is_number_unsigned()) {
          images_.push_back(v->get<uint32_t>());
          rids_.push_back(v->get<uint32_t>());
        }
        break;
      }
      case kImageRead: {
        uint8_t i = in.next(), w = in.next();
        Json body{{"rid", images_.empty() ? uint32_t(i) : pick(images_, i)}};
        call((w & 1) ? "plugin:image|size" : "plugin:image|rgba", body);
        break;
      }
      case kClose: {
        uint8_t r = in.next();
        call("plugin:resources|close", Json{{"rid", rids_.empty() ? uint32_t(r) : pick(rids_, r)}});
        break;
      }
      case kListen: {
        uint8_t n = in.next(), handler = in.next();
        Json target = (n & 0x80) ? Json{{"kind", "Window"}, {"label", kWebview}} : Json{{"kind", "Any"}};
        std::string event = choose(kEventNames, n & 0x7f);
        if (auto v = call("plugin:event|listen", Json{{"event", event}, {"target", target}, {"handler", handler}});
            v && v->is_number_unsigned())
          listeners_.push_back({event, v->get<uint32_t>()});
        break;
      }
      case kEmit: {
        uint8_t n = in.next(), l = in.next();
        Json body{{"event", choose(kEventNames, n & 0x7f)}};
        if (l) body["payload"] = std::string(size_t(l) * 24, char('a' + l % 26));
        if (n & 0x80) {
          body["target"] = {{"kind", "Any"}};
          call("plugin:event|emit_to", body);
        } else {
          call("plugin:event|emit", body);
        }
        break;
      }
      case kUnlisten: {
        uint8_t l = in.next();
        Listener listener = listeners_.empty() ? Listener{choose(kEventNames, l), l} : pick(listeners_, l);
        call("plugin:event|unlisten", Json{{"event", listener.event}, {"eventId", listener.id}});
        break;
      }
      case kActivate: {
        uint8_t f = in.next();
        if (f & 1) {
          if (objects().empty()) break;
          const MenuObject& object = pick(objects(), f >> 1);
          // Every check item with the identifier turns over.
          moreUpdates_ = objects_;
          log("choose menu item " + object.id);
          if (trace_) std::fprintf(stderr, "%s\n", log_.back().c_str());
          h_.shell().chooseMenuItem(object.id);
        } else {
          if (trays_.empty()) break;
          TrayIconEvent event;
          event.id = pick(trays_, f >> 1).id;
          event.kind = TrayIconEvent::Kind((f >> 1) % 5);
          log("tray icon event on " + event.id);
          if (trace_) std::fprintf(stderr, "%s\n", log_.back().c_str());
          h_.shell().clickTray(event);
        }
        h_.settle();
        break;
      }
      case kOpCount: break;
    }
  }

  // A list of n elements from the following bytes; `created` counts the new objects.
  Json elements(Reader& in, size_t n, size_t& created) {
    Json list = Json::array();
    for (size_t i = 0; i < n; ++i) {
      uint8_t e = in.next();
      ++named_;
      if (e < 0xC0) {
        list.push_back(reference(e));
        continue;
      }
      Json options{{"text", choose(kTexts, e)}};
      if (std::string id = idFor(e >> 1); !id.empty()) options["id"] = id;
      switch ((e >> 4) & 3) {
        case 0: ++created; break;
        case 1:
          options["checked"] = bool(e & 1);
          ++created;
          break;
        case 2:
          options = {{"item", "Separator"}};
          ++created;
          break;
        default:
          options["items"] = Json::array({Json{{"text", "vnit\u0159n\u00ed"}}});
          created += 2;
          break;
      }
      list.push_back(options);
    }
    return list;
  }

  void newMenu(const Json& body, const std::string& kind, size_t created) {
    objects_ += created;
    if (auto v = call("plugin:menu|new", body); v && v->is_array() && v->size() == 2) addObject((*v)[0], kind, (*v)[1]);
  }

  // ------------------------------------------------------------ objects

  std::string idFor(uint8_t b) const { return b % 8 < 5 ? kIds[b % 8] : ""; }

  template <class T>
  static const T& pick(const std::vector<T>& from, uint8_t b) {
    return from[b % from.size()];
  }

  const std::vector<MenuObject>& objects() const { return menus_; }

  std::vector<MenuObject> containers() const {
    std::vector<MenuObject> out;
    for (const auto& m : menus_)
      if (m.container()) out.push_back(m);
    return out;
  }

  void addObject(const Json& rid, const std::string& kind, const Json& id) {
    if (!rid.is_number_unsigned() || !id.is_string()) return;
    menus_.push_back({rid.get<uint32_t>(), kind, id.get<std::string>()});
    rids_.push_back(rid.get<uint32_t>());
  }

  // [rid, id, kind] of an object the menu family handed out again.
  void handedOut(const std::optional<Json>& v) {
    if (!v || !v->is_array() || v->size() != 3 || !(*v)[2].is_string()) return;
    const auto kind = (*v)[2].get<std::string>();
    addObject((*v)[0], kind, (*v)[1]);
  }

  void addTray(const Json& rid, const std::string& id) {
    if (!rid.is_number_unsigned()) return;
    trays_.push_back({rid.get<uint32_t>(), id});
    rids_.push_back(rid.get<uint32_t>());
  }

  // [rid, kind] of the object b picks (a made-up rid while there is none).
  Json reference(uint8_t b) const {
    if (menus_.empty()) return Json::array({b, "MenuItem"});
    const auto& m = pick(menus_, b);
    return Json::array({m.rid, m.kind});
  }
  Json menuTuple(uint8_t b) const {
    auto list = containers();
    if (list.empty()) return Json::array({b, "Menu"});
    const auto& m = pick(list, b);
    return Json::array({m.rid, m.kind});
  }
  Json containerRef(uint8_t b) const {
    Json tuple = menuTuple(b);
    return Json{{"rid", tuple[0]}, {"kind", tuple[1]}};
  }
  Json objectRef(uint8_t b) const {
    Json tuple = reference(b);
    return Json{{"rid", tuple[0]}, {"kind", tuple[1]}};
  }
  Json trayRef(uint8_t b) const { return Json{{"rid", trays_.empty() ? uint32_t(b) : pick(trays_, b).rid}}; }
  Json imageOrNull(uint8_t b) const {
    if (images_.empty() || b == 255) return Json(nullptr);
    return pick(images_, b);
  }

  // ------------------------------------------------------------ calls and checks

  // One call, answered before the next step; the JSON value of a success.
  std::optional<Json> call(const std::string& command, const Json& body) {
    std::string text = body.dump();
    stepRequest_ += text.size() + command.size();
    requests_ += text.size() + command.size();
    log(command + " " + text);
    auto answer = h_.invoke(command, body, h_.serviceAddress());
    // A command on the workers answers without waking the main thread, where settle() would
    // wait a few milliseconds before it looks again: look at once, a bounded number of times.
    for (int spins = 0; !answer->done && spins < 100000; ++spins) {
      h_.shell().pump();
      std::this_thread::yield();
    }
    h_.settle();
    if (!answer->done) return std::nullopt;
    const auto& response = answer->response;
    if (trace_) std::fprintf(stderr, "%s\n    -> %.200s\n", log_.back().c_str(), response.data.c_str());
    const size_t allowed =
        kAnswerBase + kAnswerPerRequest * requests_ + kAnswerPerObject * (objects_ + namedSoFar_ + named_);
    if (response.data.size() > allowed)
      fail("an answer of " + std::to_string(response.data.size()) +
           " bytes, where the input's requests and objects allow " + std::to_string(allowed));
    if (response.kind != InvokeResponse::Kind::Json) return std::nullopt;
    try {
      return Json::parse(response.data);
    } catch (const Json::exception&) { fail("an answer that is not JSON: " + response.data.substr(0, 200)); }
    return std::nullopt;
  }

  void check() {
    namedSoFar_ += named_;
    const size_t updatesAllowed = 1 + named_ + moreUpdates_;
    auto records = h_.shell().trays();
    for (size_t i = firstTray_; i < records.size(); ++i) {
      const auto& record = *records[i];
      const size_t index = i - firstTray_;
      size_t updates;
      if (index >= updatesSeen_.size()) {
        updates = size_t(record.updates);
        updatesSeen_.push_back(0);
        checkMenu("tray icon " + record.description.id + " was made with", record.description.menu);
      } else {
        updates = size_t(record.updates) - updatesSeen_[index];
      }
      updatesSeen_[index] = size_t(record.updates);
      if (updates > updatesAllowed)
        fail("tray icon " + record.description.id + " updated " + std::to_string(updates) +
             " times in one step, which allows " + std::to_string(updatesAllowed));
      if (updates > 0) checkMenu("tray icon " + record.description.id + " updated to", record.description.menu);
    }
    if (auto* window = h_.shell().window(kWebview)) {
      const auto& popups = window->popups();
      for (size_t i = popupsSeen_; i < popups.size(); ++i) checkMenu("a popup showed", popups[i].entries);
      popupsSeen_ = popups.size();
    }
    const size_t scripts = h_.evaluated().bytes - scriptsSeen_;
    scriptsSeen_ = h_.evaluated().bytes;
    const size_t allowed = kScriptBase + kScriptPerRequest * stepRequest_ +
                           kScriptPerObject * (objects_ + trays_.size() + listeners_.size());
    if (scripts > allowed)
      fail("the step evaluated " + std::to_string(scripts) + " bytes of scripts, where its request and the input's " +
           "objects allow " + std::to_string(allowed));
  }

  void checkMenu(const std::string& what, const std::optional<std::vector<MenuEntry>>& menu) {
    if (!menu) return;
    const size_t entries = countEntries(*menu);
    if (entries > objects_)
      fail(what + " a menu of " + std::to_string(entries) + " entries, but the input asked for only " +
           std::to_string(objects_) + " menu objects");
  }

  void log(std::string line) {
    if (line.size() > 240) line = line.substr(0, 240) + "...";
    log_.push_back("  " + std::to_string(steps_) + ": " + line);
  }

  [[noreturn]] void fail(const std::string& what) const {
    std::fprintf(stderr, "sequences: step %zu: %s\nsteps:\n", steps_, what.c_str());
    for (const auto& line : log_) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    __builtin_trap();
  }

  fuzzing::Harness& h_;
  const bool trace_ = std::getenv("HLASIVO_FUZZ_TRACE") != nullptr;  // each step and its answer on stderr
  const size_t firstTray_;
  size_t popupsSeen_ = 0;
  size_t scriptsSeen_ = 0;
  std::vector<size_t> updatesSeen_;  // per tray record made by this input

  size_t steps_ = 0;
  size_t objects_ = 0;      // menu objects the input asked for, whether made or not
  size_t named_ = 0;        // elements the current step names
  size_t moreUpdates_ = 0;  // tray updates the current step may make besides one per element
  size_t namedSoFar_ = 0;   // and the earlier steps
  size_t stepRequest_ = 0;
  size_t requests_ = 0;

  std::vector<MenuObject> menus_;
  std::vector<TrayObject> trays_;
  std::vector<uint32_t> images_;
  std::vector<uint32_t> rids_;
  std::vector<Listener> listeners_;
  std::vector<std::string> log_;
};

}  // namespace

// libFuzzer's entropic schedule weighs every feature of every run. A run here assembles a
// program and makes dozens of calls, tens of thousands of features, and the weighing took longer
// than the runs (38 executions a second with it, 103 without, from the seeds). So it is off
// unless the command line turns it on: its own -entropic comes after this one and wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char off[] = "-entropic=0";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), off);
  args.push_back(nullptr);
  *argc = int(args.size()) - 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto h = fuzzing::Harness::make();
  Reader in(data, size);
  Sequence(*h).run(in);
  return 0;
}
