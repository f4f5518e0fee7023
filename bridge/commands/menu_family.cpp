// "plugin:menu|...": menus and menu items made by the page, held for it by `rid` with their
// `kind`. Activations of an item reach the page channel it was made with.
#include <cmath>
#include <cstdint>

#include "bridge/args.h"
#include "bridge/commands/families.h"

namespace hlasivo {

namespace {

constexpr const char* kKindList = "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`";

// The key serves only to name the argument in the failure text, so callers pass the argument the
// kind came from, even when it sits inside a tuple such as `[rid, kind]`.
Result<MenuKind> decodeKind(const Args& args, std::string_view key, const Json& value) {
  if (!value.is_string()) return args.fail(key, describeMismatch(value, "a menu kind"));
  auto kind = menuKindNamed(value.get<std::string>());
  if (!kind) return args.fail(key, "unknown variant `" + value.get<std::string>() + "`, expected one of " + kKindList);
  return *kind;
}

// Builds menu nodes from what the page sends: `[rid, kind]` for an object it holds, or the
// options of a new item.
class MenuBuilder {
 public:
  MenuBuilder(CommandState& state, PageCall& call) : state_(state), call_(call), args_(call) {}

  // The page channels of new items, by item identifier (`channels`).
  Status readChannels() {
    // Must run before create() or elements(), which look new items up in the map filled here. An
    // absent argument leaves the map empty and is no failure; the first channel that cannot be
    // decoded fails the whole call.
    auto channels = args_.optionalJson("channels");
    if (!channels) return channels.error();
    if (!*channels) return {};
    if (!(*channels)->is_object()) return args_.fail("channels", describeMismatch(**channels, "a map"));
    for (const auto& [id, value] : (*channels)->items()) {
      auto channel = decodeChannel(state_.bridge, call_, value);
      if (!channel) return args_.fail("channels", channel.error().message);
      channels_[id] = std::move(channel).value();
    }
    return {};
  }

  // An existing node the page names by `[rid, kind]`.
  Result<std::shared_ptr<MenuNode>> reference(std::string_view key, const Json& value) {
    // The tuple has exactly two elements, the number first: `[7, kind]` names object 7 of the
    // calling web view.
    if (!value.is_array() || value.size() != 2) return args_.fail(key, describeMismatch(value, "a tuple of size 2"));
    const Json& rid = value[0];
    // The range is tested on the 64-bit value, before the cast below. Otherwise 4294967303 would
    // wrap to 7 and name another object. Negative and fractional numbers are not unsigned and fail
    // here too.
    if (!rid.is_number_unsigned() || rid.get<uint64_t>() > UINT32_MAX)
      return args_.fail(key, describeMismatch(rid, "u32"));
    auto kind = decodeKind(args_, key, value[1]);
    if (!kind) return kind.error();
    return lookup(uint32_t(rid.get<uint64_t>()), *kind);
  }

  // The table is searched for the calling web view, so a rid counts only within the view that
  // holds it. The stated kind must also match the node's own; a mismatch is reported as an invalid
  // resource id, and callers may then rely on the kind they asked for.
  Result<std::shared_ptr<MenuNode>> lookup(uint32_t rid, MenuKind kind) {
    auto node = state_.resources.get<MenuNode>(call_.webview, rid);
    if (!node) return node.error();
    if ((*node)->kind() != kind) return makeError(invalidResourceId(rid));
    return node;
  }

  // One element of the `items` of a menu `level` levels down from the outermost one the call
  // makes or fills (1).
  Result<std::shared_ptr<MenuNode>> element(std::string_view key, const Json& value, size_t level) {
    if (value.is_array()) return reference(key, value);
    if (!value.is_object()) return args_.fail(key, describeMismatch(value, "a menu item or its options"));
    // The kind of a new item is told from the fields present, and the order of the tests matters.
    // A submenu may have an icon as well, so `items` is tested before `icon`; the other way round,
    // such a submenu would become an icon item and its items would be ignored. Presence alone
    // decides: `{ text, checked: null }` is still a check item, unchecked.
    MenuKind kind = MenuKind::MenuItem;
    if (value.contains("item"))
      kind = MenuKind::Predefined;
    else if (value.contains("checked"))
      kind = MenuKind::Check;
    else if (value.contains("items"))
      kind = MenuKind::Submenu;
    else if (value.contains("icon"))
      kind = MenuKind::Icon;
    // No handler is passed down, so a nested item finds its channel in its own options or in the
    // map of channels. The level grows here and nowhere else: the items of a menu at level 1 are
    // created at level 2.
    return create(key, kind, value, nullptr, level + 1);
  }

  // Keeps the order of the array. The first element that fails ends the work and its error is
  // returned, so a caller never receives a partial list.
  Result<std::vector<std::shared_ptr<MenuNode>>> elements(std::string_view key, const Json& value, size_t level = 1) {
    if (!value.is_array()) return args_.fail(key, describeMismatch(value, "a sequence"));
    std::vector<std::shared_ptr<MenuNode>> out;
    for (const auto& v : value) {
      auto node = element(key, v, level);
      if (!node) return node.error();
      out.push_back(std::move(node).value());
    }
    return out;
  }

  // A new node of `kind` from its options (null: none given), `level` levels down from the
  // outermost menu the call makes or fills (1). Menus given inside the options are made a
  // level at a time, so no deeper than kMenuDepthLimit.
  Result<std::shared_ptr<MenuNode>> create(std::string_view key, MenuKind kind, const Json& options,
                                           std::shared_ptr<Channel> handler, size_t level = 1) {
    if (!options.is_null() && !options.is_object()) return args_.fail(key, describeMismatch(options, "a map"));
    // Only menus and submenus are held to the limit, since other kinds cannot nest further: a
    // plain item one level below the deepest permitted submenu is still made. The test comes
    // before the children are read, which bounds the recursion through elements() and element()
    // whatever the page sends.
    if (level > kMenuDepthLimit && (kind == MenuKind::Menu || kind == MenuKind::Submenu))
      return makeError(kMenuTooDeep);
    // Absent options are read as an empty object, so the lookups below need no null case. The
    // object is a local of its own because `o` may refer to it until the end of the method.
    const Json empty = Json::object();
    const Json& o = options.is_null() ? empty : options;

    // A missing field and an explicit null count as the same thing: an error when the field is
    // required, otherwise an empty optional for which the caller picks the default. An empty
    // string is a value and passes.
    auto text = [&](const char* field, bool required) -> Result<std::optional<std::string>> {
      auto it = o.find(field);
      if (it == o.end() || it->is_null()) {
        if (required) return args_.fail(key, std::string("missing field `") + field + "`");
        return std::optional<std::string>();
      }
      if (!it->is_string()) return args_.fail(key, describeMismatch(*it, "a string"));
      return std::optional<std::string>(it->get<std::string>());
    };
    // Numbers are not taken as booleans: `enabled: 1` fails rather than meaning true.
    auto flag = [&](const char* field) -> Result<std::optional<bool>> {
      auto it = o.find(field);
      if (it == o.end() || it->is_null()) return std::optional<bool>();
      if (!it->is_boolean()) return args_.fail(key, describeMismatch(*it, "a boolean"));
      return std::optional<bool>(it->get<bool>());
    };

    auto id = text("id", false);
    if (!id) return id.error();
    auto node = MenuNode::make(kind, id->value_or(""));

    if (kind == MenuKind::Predefined) {
      auto item = o.find("item");
      if (item == o.end()) return args_.fail(key, "missing field `item`");
      std::string name;
      if (item->is_string()) {
        name = item->get<std::string>();
      } else if (item->is_object() && item->size() == 1) {
        // Only the key is used to choose the item; the metadata beside it is not read. The size
        // test above guarantees that there is exactly one key to take.
        name = item->begin().key();  // { "About": metadata }
      } else {
        return args_.fail(key, describeMismatch(*item, "a predefined menu item"));
      }
      auto predefined = predefinedNamed(name);
      if (!predefined) return args_.fail(key, "unknown variant `" + name + "`");
      node->setPredefined(*predefined);
      auto label = text("text", false);
      if (!label) return label.error();
      // A predefined item is the one kind with a text of its own to fall back on, so `text` is
      // optional here and required in the branch below.
      node->setText(label->value_or(predefinedText(*predefined)));
    } else if (kind != MenuKind::Menu) {
      auto label = text("text", true);
      if (!label) return label.error();
      node->setText(**label);
      auto enabled = flag("enabled");
      if (!enabled) return enabled.error();
      node->setEnabled(enabled->value_or(true));
    }
    // The same three kinds are accepted by setAccelerator() below; keep the two lists in step. For
    // other kinds an `accelerator` field is passed over without an error.
    if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon) {
      auto accelerator = text("accelerator", false);
      if (!accelerator) return accelerator.error();
      node->setAccelerator(*accelerator);
    }
    if (kind == MenuKind::Check) {
      auto checked = flag("checked");
      if (!checked) return checked.error();
      node->setChecked(checked->value_or(false));
    }
    // An icon is optional even for an icon item, but one that is given and cannot be decoded fails
    // the whole item.
    if (kind == MenuKind::Icon || kind == MenuKind::Submenu) {
      if (auto icon = o.find("icon"); icon != o.end() && !icon->is_null()) {
        auto image = decodeImage(state_, call_, key, *icon);
        if (!image) return image.error();
        node->setIcon(std::move(image).value());
      }
    }
    if (node->isContainer()) {
      if (auto items = o.find("items"); items != o.end() && !items->is_null()) {
        // The level is passed on unchanged because element() adds the one. A menu made at level 1
        // gets its submenus at level 2 and theirs at level 3, each compared with the limit on
        // entry to create().
        auto children = elements(key, *items, level);
        if (!children) return children.error();
        if (auto added = node->insert(0, std::move(children).value()); !added) return added.error();
      }
    }

    // The page's channel for this item: given with the call, inside the options, or by id.
    if (!handler) {
      if (auto h = o.find("handler"); h != o.end() && !h->is_null()) {
        auto channel = decodeChannel(state_.bridge, call_, *h);
        if (!channel) return args_.fail(key, channel.error().message);
        handler = std::move(channel).value();
      } else if (auto it = channels_.find(node->id()); it != channels_.end()) {
        handler = it->second;
      }
    }
    // The handler may still be null here, which means that the page is not told of activations;
    // the menu handler in addMenuFamily() tests for it.
    node->handler = std::move(handler);
    // Activations arrive as an identifier and are resolved through the registry, so a node left
    // untracked would not react. Tracking comes last, once nothing can fail any more, and so a
    // half-built node is not registered.
    state_.menus.track(node);
    return node;
  }

  Args& args() { return args_; }

 private:
  CommandState& state_;
  PageCall& call_;
  Args args_;
  std::map<std::string, std::shared_ptr<Channel>> channels_;
};

// The node a call acts on: `rid` of the stated `kind`.
Result<std::shared_ptr<MenuNode>> target(CommandState& state, PageCall& call) {
  // The builder is used only for its argument reader and its lookup; no channels are read, as
  // nothing is created.
  MenuBuilder builder(state, call);
  auto rid = builder.args().u32("rid");
  if (!rid) return rid.error();
  auto kindValue = builder.args().json("kind");
  if (!kindValue) return kindValue.error();
  auto kind = decodeKind(builder.args(), "kind", *kindValue);
  if (!kind) return kind.error();
  return builder.lookup(*rid, *kind);
}

// Guards the commands that make sense for some kinds only. A page may name an object with its
// correct kind and still ask for something that kind lacks, which lookup() does not catch.
Status requireKinds(const MenuNode& node, std::string_view command, const std::vector<MenuKind>& kinds) {
  for (auto k : kinds)
    if (node.kind() == k) return {};
  return makeError("a " + std::string(menuKindName(node.kind())) + " does not support `" + std::string(command) + "`");
}

// The node a call acts on, which must hold items (a menu or a submenu).
Result<std::shared_ptr<MenuNode>> containerTarget(CommandState& state, PageCall& call, std::string_view command) {
  auto menu = target(state, call);
  if (!menu) return menu;
  if (auto ok = requireKinds(**menu, command, {MenuKind::Menu, MenuKind::Submenu}); !ok) return ok.error();
  return menu;
}

// A position as the page sends it, `{ "Logical": { x, y } }` or `{ "Physical": { x, y } }`,
// in physical pixels at the window's `scale`.
Result<PhysicalPosition> decodePosition(const Args& args, std::string_view key, const Json& value, double scale) {
  // The single key is the variant name, so an object with both `Logical` and `Physical` is refused
  // rather than one of them being chosen.
  if (!value.is_object() || value.size() != 1) return args.fail(key, describeMismatch(value, "a position"));
  const std::string& variant = value.begin().key();
  const Json& inner = value.begin().value();
  const bool logical = variant == "Logical";
  if (!logical && variant != "Physical")
    return args.fail(key, "unknown variant `" + variant + "`, expected `Physical` or `Logical`");
  if (!inner.is_object()) return args.fail(key, describeMismatch(inner, "a position"));
  double xy[2] = {0, 0};
  const char* names[2] = {"x", "y"};
  for (int i = 0; i < 2; ++i) {
    auto it = inner.find(names[i]);
    if (it == inner.end()) return args.fail(key, std::string("missing field `") + names[i] + "`");
    // Physical coordinates must be whole numbers in the 32-bit range, while logical ones may be
    // any number because they are scaled first. At scale 1.5 a logical 10.5 becomes 15.75 and is
    // rounded to 16; a physical 10.5 is refused.
    const bool ok =
        logical ? it->is_number()
                : (it->is_number_integer() && it->get<int64_t>() >= INT32_MIN && it->get<int64_t>() <= INT32_MAX);
    if (!ok) return args.fail(key, describeMismatch(*it, logical ? "f64" : "i32"));
    xy[i] = it->get<double>() * (logical ? scale : 1.0);
    // Checked after scaling and before rounding, so that the conversion to int32_t below stays in
    // range. A logical 2000000000 at scale 2 passes the type test but gives 4000000000, which
    // fails here.
    if (!std::isfinite(xy[i]) || xy[i] < INT32_MIN || xy[i] > INT32_MAX)
      return args.fail(key, describeMismatch(*it, "a position on the screen"));
  }
  return PhysicalPosition{int32_t(std::lround(xy[0])), int32_t(std::lround(xy[1]))};
}

// [rid, id, kind] of a node handed to the page.
Json handOut(CommandState& state, PageCall& call, const std::shared_ptr<MenuNode>& node) {
  // The node is entered in the calling web view's table first, because the page can only refer
  // back to it by a rid held there. The kind goes along since later calls must state it with the
  // rid.
  uint32_t rid = state.resources.add(call.webview, node);
  return Json::array({rid, node->id(), menuKindName(node->kind())});
}

// What the platform does for a predefined item: the window actions act on the focused window.
void performPredefined(Application& app, PredefinedItem item) {
  // Quit is handled before the search for a window, so it works even when no window has the focus.
  if (item == PredefinedItem::Quit) return app.requestExit(0);
  NativeWindow* focused = nullptr;
  for (const auto& label : app.windowLabels()) {
    NativeWindow* w = app.window(label);
    // A label without a window is turned into an error result, so that it and a window whose state
    // cannot be read are skipped by the same test.
    auto s = w ? w->state() : Result<WindowState>(makeError("gone"));
    if (s && s->focused) focused = w;
  }
  if (!focused) return;
  switch (item) {
    case PredefinedItem::CloseWindow: (void)focused->requestClose(); break;
    case PredefinedItem::Minimize: (void)focused->minimize(); break;
    case PredefinedItem::Maximize: (void)focused->maximize(); break;
    case PredefinedItem::Hide: (void)focused->hide(); break;
    default: break;  // editing commands go to the focused control, which the page handles
  }
}

std::shared_ptr<MenuNode> defaultMenu(CommandState& state) {
  // Each item is tracked so that its activation finds it by identifier and reaches
  // performPredefined(). These items have no handler, so the page is not told when one is chosen.
  auto predefined = [&](PredefinedItem item) {
    auto node = MenuNode::make(MenuKind::Predefined);
    node->setPredefined(item);
    node->setText(predefinedText(item));
    state.menus.track(node);
    return node;
  };
  // The submenu itself is not tracked: it has neither a handler nor an action, and only its items
  // need to be found.
  auto submenu = [&](const char* text, std::initializer_list<PredefinedItem> items) {
    auto node = MenuNode::make(MenuKind::Submenu);
    node->setText(text);
    for (auto item : items) (void)node->append(predefined(item));
    return node;
  };
  using P = PredefinedItem;
  auto menu = MenuNode::make(MenuKind::Menu);
  (void)menu->append(submenu("File", {P::CloseWindow, P::Quit}));
  (void)menu->append(
      submenu("Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::Separator, P::SelectAll}));
  (void)menu->append(submenu("Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}));
  (void)menu->append(submenu("Help", {P::About}));
  return menu;
}

// The kinds of node that have a text, and those that may be disabled.
const std::vector<MenuKind> kLabelled = {MenuKind::MenuItem, MenuKind::Predefined, MenuKind::Submenu, MenuKind::Check,
                                         MenuKind::Icon};
// Predefined items are left out, just as create() reads no `enabled` field for them.
const std::vector<MenuKind> kEnableable = {MenuKind::MenuItem, MenuKind::Submenu, MenuKind::Check, MenuKind::Icon};

// "new"
Result<Json> newNode(CommandState& state, PageCall& call) {
  MenuBuilder builder(state, call);
  auto kindValue = builder.args().json("kind");
  if (!kindValue) return kindValue.error();
  auto kind = decodeKind(builder.args(), "kind", *kindValue);
  if (!kind) return kind.error();
  auto options = builder.args().optionalJson("options");
  if (!options) return options.error();
  std::shared_ptr<Channel> handler;
  auto handlerValue = builder.args().optionalJson("handler");
  if (!handlerValue) return handlerValue.error();
  if (*handlerValue) {
    auto channel = decodeChannel(state.bridge, call, **handlerValue);
    if (!channel) return builder.args().fail("handler", channel.error().message);
    handler = std::move(channel).value();
  }
  // The channels have to be in place before create() runs, since nested items look theirs up by
  // identifier while they are being built.
  if (auto channels = builder.readChannels(); !channels) return channels.error();
  // Missing options are passed as null, which create() reads as an empty object. That is enough
  // for an empty menu, but an ordinary item then fails for want of `text` and a predefined one for
  // want of `item`.
  auto node = builder.create("options", *kind, options->value_or(Json(nullptr)), std::move(handler));
  if (!node) return node.error();
  uint32_t rid = state.resources.add(call.webview, *node);
  return Json::array({rid, (*node)->id()});
}

// "create_default"
Result<Json> createDefault(CommandState& state, PageCall& call) {
  auto menu = defaultMenu(state);
  uint32_t rid = state.resources.add(call.webview, menu);
  return Json::array({rid, menu->id()});
}

// append, prepend, insert: items the page holds or new ones from their options, at the end,
// at the start or at `position`.
enum class Placement { End, Start, Position };

// One body serves three commands; the parameter fixes the command name used in failures and where
// the index comes from. Only the insert form reads `position`, so the other two ignore one that is
// sent.
template <Placement placement>
Result<Json> addItems(CommandState& state, PageCall& call) {
  const char* command = placement == Placement::End ? "append" : placement == Placement::Start ? "prepend" : "insert";
  auto menu = containerTarget(state, call, command);
  if (!menu) return menu.error();
  MenuBuilder builder(state, call);
  if (auto channels = builder.readChannels(); !channels) return channels.error();
  auto itemsValue = builder.args().json("items");
  if (!itemsValue) return itemsValue.error();
  // Appending is insertion at the current count: with three items in the menu the new ones start
  // at index 3. A position from the page is not compared with the count here; insert() receives it
  // as it is and its failure becomes the answer.
  size_t position = placement == Placement::End ? (*menu)->items().size() : 0;
  if (placement == Placement::Position) {
    auto p = builder.args().u32("position");
    if (!p) return p.error();
    position = *p;
  }
  // All the elements are built before insert() is called, so one bad element means that none of
  // the list is inserted.
  auto items = builder.elements("items", *itemsValue);
  if (!items) return items.error();
  if (auto added = (*menu)->insert(position, std::move(items).value()); !added) return added.error();
  return Json(nullptr);
}

// "remove"
Result<Json> remove(CommandState& state, PageCall& call) {
  auto menu = containerTarget(state, call, "remove");
  if (!menu) return menu.error();
  MenuBuilder builder(state, call);
  auto itemValue = builder.args().json("item");
  if (!itemValue) return itemValue.error();
  // The item must be named by rid and kind; unlike the adding commands, this one takes no options
  // of a new item.
  auto item = builder.reference("item", *itemValue);
  if (!item) return item.error();
  if (auto removed = (*menu)->remove(**item); !removed) return removed.error();
  return Json(nullptr);
}

// "remove_at"
Result<Json> removeAt(CommandState& state, PageCall& call) {
  auto menu = containerTarget(state, call, "remove_at");
  if (!menu) return menu.error();
  auto position = Args(call).u32("position");
  if (!position) return position.error();
  // When no item comes back the answer is null, not a failure, so the page has to test for it. A
  // removed item is handed out again and can be put into another menu by its new rid.
  auto item = (*menu)->removeAt(*position);
  return item ? handOut(state, call, item) : Json(nullptr);
}

// "items"
Result<Json> items(CommandState& state, PageCall& call) {
  auto menu = containerTarget(state, call, "items");
  if (!menu) return menu.error();
  Json list = Json::array();
  for (const auto& item : (*menu)->items()) list.push_back(handOut(state, call, item));
  return list;
}

// "get"
Result<Json> get(CommandState& state, PageCall& call) {
  auto menu = containerTarget(state, call, "get");
  if (!menu) return menu.error();
  auto id = Args(call).string("id");
  if (!id) return id.error();
  auto item = (*menu)->get(*id);
  // An identifier that is not found is likewise answered with null.
  return item ? handOut(state, call, item) : Json(nullptr);
}

// "popup": the menu as a context menu of a window (the calling one by default), at `at` in that
// window or at the pointer. Its items then act as the tray menu's items do.
Result<Json> popup(CommandState& state, PageCall& call) {
  auto menu = containerTarget(state, call, "popup");
  if (!menu) return menu.error();
  Args args(call);
  auto label = args.optionalString("window");
  if (!label) return label.error();
  std::string window = label->value_or("");
  // An empty label means the calling window, the same as an absent one.
  if (window.empty()) window = call.window;
  NativeWindow* native = state.app.window(window);
  if (!native) return makeError("window not found");
  auto atValue = args.optionalJson("at");
  if (!atValue) return atValue.error();
  std::optional<PhysicalPosition> at;
  if (*atValue) {
    // The window is looked up before the position is decoded because logical coordinates need its
    // scale. Without `at` the optional stays empty, which asks for the pointer's place.
    auto position = decodePosition(args, "at", **atValue, native->scaleFactor());
    if (!position) return position.error();
    at = *position;
  }
  if (auto shown = native->popupMenu((*menu)->entries(), at); !shown) return shown.error();
  return Json(nullptr);
}

// The application's menu and the windows' menus are kept with the model; a frameless window
// shows no menu bar. Each answers the menu it replaced, or null.

// "set_as_app_menu"
Result<Json> setAsAppMenu(CommandState& state, PageCall& call) {
  auto rid = Args(call).u32("rid");
  if (!rid) return rid.error();
  auto menu = MenuBuilder(state, call).lookup(*rid, MenuKind::Menu);
  if (!menu) return menu.error();
  // The exchange installs the new menu and keeps the old one alive in `previous`, so it can still
  // be given a rid. The first call finds no earlier menu and answers null.
  auto previous = std::exchange(state.menus.appMenu, *menu);
  if (!previous) return Json(nullptr);
  return Json::array({state.resources.add(call.webview, previous), previous->id()});
}

// "set_as_window_menu"
Result<Json> setAsWindowMenu(CommandState& state, PageCall& call) {
  auto rid = Args(call).u32("rid");
  if (!rid) return rid.error();
  auto menu = MenuBuilder(state, call).lookup(*rid, MenuKind::Menu);
  if (!menu) return menu.error();
  auto label = Args(call).optionalString("window");
  if (!label) return label.error();
  std::string window = label->value_or("");
  if (window.empty()) window = call.window;
  // Has to precede the subscript below, which would otherwise create an entry for a window that
  // does not exist.
  if (!state.app.window(window)) return makeError("window not found");
  auto previous = std::exchange(state.menus.windowMenus[window], *menu);
  if (!previous) return Json(nullptr);
  return Json::array({state.resources.add(call.webview, previous), previous->id()});
}

// set_as_windows_menu_for_nsapp, set_as_help_menu_for_nsapp: menus of the macOS application
// object, nothing to do on this platform once the submenu is found.
Result<Json> setAsNsappMenu(CommandState& state, PageCall& call) {
  auto rid = Args(call).u32("rid");
  if (!rid) return rid.error();
  // A wrong rid or an object of another kind still fails, so a page gets an error for a bad
  // argument even though the command changes nothing.
  auto submenu = MenuBuilder(state, call).lookup(*rid, MenuKind::Submenu);
  if (!submenu) return submenu.error();
  return Json(nullptr);
}

// "text"
Result<Json> text(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  // Of all the kinds only a top-level menu is refused here; create() gives it no text.
  if (auto ok = requireKinds(**node, "text", kLabelled); !ok) return ok.error();
  return Json((*node)->text());
}

// "set_text"
Result<Json> setText(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "set_text", kLabelled); !ok) return ok.error();
  auto text = Args(call).string("text");
  if (!text) return text.error();
  (*node)->setText(*text);
  return Json(nullptr);
}

// "is_enabled"
Result<Json> isEnabled(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "is_enabled", kEnableable); !ok) return ok.error();
  return Json((*node)->enabled());
}

// "set_enabled"
Result<Json> setEnabled(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "set_enabled", kEnableable); !ok) return ok.error();
  auto enabled = Args(call).boolean("enabled");
  if (!enabled) return enabled.error();
  (*node)->setEnabled(*enabled);
  return Json(nullptr);
}

// "set_accelerator"
Result<Json> setAccelerator(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "set_accelerator", {MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon}); !ok)
    return ok.error();
  // An absent accelerator is not an error: the empty optional is passed on, the same value
  // create() sets for an item without one.
  auto accelerator = Args(call).optionalString("accelerator");
  if (!accelerator) return accelerator.error();
  (*node)->setAccelerator(*accelerator);
  return Json(nullptr);
}

// "is_checked"
Result<Json> isChecked(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "is_checked", {MenuKind::Check}); !ok) return ok.error();
  return Json((*node)->checked());
}

// "set_checked"
Result<Json> setChecked(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "set_checked", {MenuKind::Check}); !ok) return ok.error();
  auto checked = Args(call).boolean("checked");
  if (!checked) return checked.error();
  (*node)->setChecked(*checked);
  return Json(nullptr);
}

// "set_icon"
Result<Json> setIcon(CommandState& state, PageCall& call) {
  auto node = target(state, call);
  if (!node) return node.error();
  if (auto ok = requireKinds(**node, "set_icon", {MenuKind::Icon, MenuKind::Submenu}); !ok) return ok.error();
  // An absent image gives an empty optional, while one that cannot be decoded fails before the
  // node is touched.
  auto icon = optionalImage(state, call, "icon");
  if (!icon) return icon.error();
  (*node)->setIcon(std::move(icon).value());
  return Json(nullptr);
}

// The names are the part of the command after the bar and are matched exactly. Both macOS commands
// share one function, and the three adding commands are instances of one template.
const NamedCommand kCommands[] = {
    {"new", newNode},
    {"create_default", createDefault},
    {"append", addItems<Placement::End>},
    {"prepend", addItems<Placement::Start>},
    {"insert", addItems<Placement::Position>},
    {"remove", remove},
    {"remove_at", removeAt},
    {"items", items},
    {"get", get},
    {"popup", popup},
    {"set_as_app_menu", setAsAppMenu},
    {"set_as_window_menu", setAsWindowMenu},
    {"set_as_windows_menu_for_nsapp", setAsNsappMenu},
    {"set_as_help_menu_for_nsapp", setAsNsappMenu},
    {"text", text},
    {"set_text", setText},
    {"is_enabled", isEnabled},
    {"set_enabled", setEnabled},
    {"set_accelerator", setAccelerator},
    {"is_checked", isChecked},
    {"set_checked", setChecked},
    {"set_icon", setIcon},
};

}  // namespace

// Connects both directions: activations from the platform to the nodes, and the page's commands to
// the functions above. The two meet in the registry, where create() enters the nodes that the
// handler finds.
void addMenuFamily(CommandState& state) {
  // Activations: a check item turns over as the platform's menu would turn it, a predefined
  // item does its action, and the page hears of the item through its channel.
  CommandState* s = &state;
  // The handler outlives this call, so it captures a pointer to the shared state, which must exist
  // for as long as activations can arrive.
  state.app.addMenuHandler([s](Application& app, const std::string& id) {
    // An identifier need not be unique, since pages choose their own; every node returned for it
    // is handled.
    for (const auto& node : s->menus.withId(id)) {
      // The mark is turned before the page is told, so a page that asks `is_checked` on receiving
      // the message gets the new value.
      if (node->kind() == MenuKind::Check) node->setChecked(!node->checked());
      if (node->kind() == MenuKind::Predefined) performPredefined(app, node->predefined());
      // The message is the identifier as JSON text: an item `open` sends "open" with its quotes. A
      // failed send is ignored, so the remaining nodes still get their turn.
      if (node->handler) (void)node->handler->sendJson(jsonText(Json(id)));
    }
  });
  state.bridge.addFamily("menu", makeFamily(state, kCommands));
}

}  // namespace hlasivo
