// "plugin:tray|...": tray icons made by the page, and any tray icon whose identifier the
// page knows (the program's own among them).
#include "bridge/args.h"
#include "bridge/commands/families.h"
#include "bridge/commands/tray_model.h"

namespace hlasivo {

namespace {

// A tray icon held by pages, one object per icon (its `pageHandle`). Closing it removes the
// icon from the notification area.
class TrayResource final : public Resource {
 public:
  TrayResource(Application& app, std::string id) : app(app), id(std::move(id)) {}
  // The icon, while it is the one this handle was made for.
  ModelTray* tray() const {
    // Looks the icon up by id on each call instead of keeping a pointer, which would dangle once
    // the icon is removed. The cast gives null both for an id with no icon and for an icon that is
    // not a ModelTray.
    auto* tray = dynamic_cast<ModelTray*>(app.tray(id));
    // An id can be taken again after its icon is removed. The newer icon does not point back to
    // this handle, so an old rid cannot act on it.
    return tray && tray->pageHandle.lock().get() == this ? tray : nullptr;
  }
  void close() override {
    // The check through tray() keeps an old handle from removing a later icon that has the same
    // id.
    if (tray()) (void)app.removeTray(id);
  }
  Application& app;
  const std::string id;
};

// The rid of `tray` in the page's table: the one the page holds, or a new one.
uint32_t handOut(CommandState& state, PageCall& call, ModelTray& tray) {
  // The icon refers to its handle weakly, and the pages' tables are what keep the handle alive.
  // Once the last table lets go, lock() gives null and the next request makes a fresh handle.
  // While it lives, all pages share it: two web views hold the same object under different rids,
  // and a close from either one removes the icon for both.
  auto handle = tray.pageHandle.lock();
  if (!handle) {
    handle = std::make_shared<TrayResource>(state.app, tray.id());
    tray.pageHandle = handle;
  }
  return state.resources.add(call.webview, std::move(handle));
}

// The names are what the page compares against, so they are part of the message format. The switch
// has no default, which lets a compiler warn about an enumerator left out; the return after it
// answers for a value outside the enumeration.
const char* kindName(TrayIconEvent::Kind kind) {
  switch (kind) {
    case TrayIconEvent::Kind::Click: return "Click";
    case TrayIconEvent::Kind::DoubleClick: return "DoubleClick";
    case TrayIconEvent::Kind::Enter: return "Enter";
    case TrayIconEvent::Kind::Move: return "Move";
    case TrayIconEvent::Kind::Leave: return "Leave";
  }
  return "Move";
}

const char* buttonName(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return "Left";
    case MouseButton::Right: return "Right";
    case MouseButton::Middle: return "Middle";
  }
  return "Left";
}

}  // namespace

// The form in which a page's tray channel receives an icon event.
Json trayEventJson(const TrayIconEvent& e) {
  Json out{
      {"type", kindName(e.kind)}, {"id", e.id}, {"position", Json{{"x", e.x}, {"y", e.y}}}, {"rect", toJson(e.rect)}};
  // A double click carries its button but no buttonState, and the enter, move and leave events
  // carry neither, so button data appears only where it applies.
  if (e.kind == TrayIconEvent::Kind::Click || e.kind == TrayIconEvent::Kind::DoubleClick)
    out["button"] = buttonName(e.button);
  if (e.kind == TrayIconEvent::Kind::Click) out["buttonState"] = e.state == ButtonState::Up ? "Up" : "Down";
  return out;
}

namespace {

// Reads a menu argument of the form [rid, kind], such as [7, kind], and finds the node in the
// calling page's own table. Errors in the shape of the value are reported against `key`; a rid
// that does not fit gives the resource-id failure.
Result<std::shared_ptr<MenuNode>> menuReference(CommandState& state, PageCall& call, std::string_view key,
                                                const Json& value) {
  Args args(call);
  if (!value.is_array() || value.size() != 2) return args.fail(key, describeMismatch(value, "a tuple of size 2"));
  // The range is checked on 64 bits before the cast below. Otherwise 4294967297 would be cut down
  // to 1 and name another object. Negative and fractional numbers fail the first test.
  if (!value[0].is_number_unsigned() || value[0].get<uint64_t>() > UINT32_MAX)
    return args.fail(key, describeMismatch(value[0], "u32"));
  if (!value[1].is_string()) return args.fail(key, describeMismatch(value[1], "a menu kind"));
  uint32_t rid = uint32_t(value[0].get<uint64_t>());
  auto kind = menuKindNamed(value[1].get<std::string>());
  if (!kind) return args.fail(key, "unknown variant `" + value[1].get<std::string>() + "`");
  auto node = state.resources.get<MenuNode>(call.webview, rid);
  if (!node) return node.error();
  // The kind the page states must match the node, and the node must be able to hold items: a tray
  // icon shows a whole menu, not a single entry.
  if ((*node)->kind() != *kind || !(*node)->isContainer()) return makeError(invalidResourceId(rid));
  return node;
}

// The tray icon a setter acts on.
Result<ModelTray*> target(CommandState& state, PageCall& call) {
  auto rid = Args(call).u32("rid");
  if (!rid) return rid.error();
  auto held = state.resources.get<TrayResource>(call.webview, *rid);
  if (!held) return held.error();
  // The rid can still be in the table after the icon itself is gone, for example when it was
  // removed by id, so finding the handle is not enough.
  auto* tray = (*held)->tray();
  if (!tray) return makeError("tray icon `" + (*held)->id + "` not found");
  return tray;
}

// A setter's change to a tray icon, made once its arguments are read.
using Apply = std::function<Status(ModelTray&)>;
using Edit = Result<Apply> (*)(CommandState&, PageCall&);

// A change to the icon's description.
Apply describe(std::function<void(TrayDescription&)> change) {
  // For changes that are only a matter of description fields: ModelTray::change receives the edit,
  // and its status becomes the result of the command.
  return Apply([change](ModelTray& tray) { return tray.change(change); });
}

// The setters: read the arguments, then change the icon and show the result.
template <Edit edit>
Result<Json> setter(CommandState& state, PageCall& call) {
  // The icon is looked up before the other arguments are read, so a call with both a bad rid and a
  // bad value reports the rid.
  auto tray = target(state, call);
  if (!tray) return tray.error();
  auto apply = edit(state, call);
  if (!apply) return apply.error();
  if (auto changed = (*apply)(**tray); !changed) return changed.error();
  return Json(nullptr);
}

// "new"
Result<Json> newTray(CommandState& state, PageCall& call) {
  Args args(call);
  auto optionsValue = args.optionalJson("options");
  if (!optionsValue) return optionsValue.error();
  // Missing options count as an empty map. This copy must outlive the helpers below, because
  // field() returns pointers into it.
  const Json options = optionsValue->value_or(Json::object());
  if (!options.is_object()) return args.fail("options", describeMismatch(options, "a map"));
  auto field = [&](const char* name) -> const Json* {
    auto it = options.find(name);
    // A null field is treated like an absent one, so the page may send either for an option it
    // does not set.
    return it == options.end() || it->is_null() ? nullptr : &*it;
  };
  // text and flag tell three cases apart: an error for a wrong type, an empty optional for a field
  // not given, and otherwise the value.
  auto text = [&](const char* name) -> Result<std::optional<std::string>> {
    const Json* v = field(name);
    if (!v) return std::optional<std::string>();
    if (!v->is_string()) return args.fail("options", describeMismatch(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
  };
  auto flag = [&](const char* name) -> Result<std::optional<bool>> {
    const Json* v = field(name);
    if (!v) return std::optional<bool>();
    if (!v->is_boolean()) return args.fail("options", describeMismatch(*v, "a boolean"));
    return std::optional<bool>(v->get<bool>());
  };

  TrayDescription description;
  auto id = text("id");
  if (!id) return id.error();
  // Refused before anything is built, so the icon already using the id stays untouched.
  if (*id && state.app.tray(**id)) return makeError("a tray icon with id `" + **id + "` already exists");
  description.id = id->value_or("");
  if (const Json* icon = field("icon")) {
    auto image = decodeImage(state, call, "options", *icon);
    if (!image) return image.error();
    description.icon = std::move(image).value();
  }
  std::shared_ptr<MenuNode> menu;
  if (const Json* m = field("menu")) {
    auto node = menuReference(state, call, "options", *m);
    if (!node) return node.error();
    menu = std::move(node).value();
  }
  auto tooltip = text("tooltip");
  if (!tooltip) return tooltip.error();
  description.tooltip = *tooltip;
  auto title = text("title");
  if (!title) return title.error();
  description.title = *title;
  auto tempDir = text("tempDirPath");
  if (!tempDir) return tempDir.error();
  auto asTemplate = flag("iconAsTemplate");
  if (!asTemplate) return asTemplate.error();
  auto menuOnLeft = flag("menuOnLeftClick");
  if (!menuOnLeft) return menuOnLeft.error();
  auto showMenuOnLeft = flag("showMenuOnLeftClick");
  if (!showMenuOnLeft) return showMenuOnLeft.error();
  // Two option names set the same thing, and showMenuOnLeftClick wins. With menuOnLeftClick false
  // and the other absent the result is false; with false and true it is true; with neither it is
  // true.
  description.menuOnLeftClick = showMenuOnLeft->value_or(menuOnLeft->value_or(true));

  TrayIconHandler handler;
  auto handlerValue = args.optionalJson("handler");
  if (!handlerValue) return handlerValue.error();
  if (*handlerValue) {
    auto channel = decodeChannel(state.bridge, call, **handlerValue);
    if (!channel) return args.fail("handler", channel.error().message);
    // The handler owns the channel it sends to, so the channel stays available after this call
    // returns. A failed send is ignored, as an icon event has no caller to report to.
    handler = [channel = std::move(channel).value()](Application&, const TrayIconEvent& event) {
      (void)channel->sendJson(jsonText(trayEventJson(event)));
    };
  }
  // All options and the handler have been read by now, so a malformed one leaves no half-made icon
  // behind. The temporary folder and the template flag are fields of the ModelTray, not of the
  // description, and are therefore set once it exists.
  auto tray = buildTray(state.app, std::move(description), std::move(menu), std::move(handler));
  if (!tray) return tray.error();
  (*tray)->tempDirPath = *tempDir;
  (*tray)->iconAsTemplate = asTemplate->value_or(false);
  // The reply is [rid, id]. The id comes from the built icon, since the page may not have given
  // one.
  return Json::array({handOut(state, call, **tray), (*tray)->id()});
}

// "get_by_id"
Result<Json> getById(CommandState& state, PageCall& call) {
  auto id = Args(call).string("id");
  if (!id) return id.error();
  // Searches the application's icons, not the page's table, so a page can get a rid for an icon it
  // did not make. An id without a matching icon answers null instead of an error, and asking twice
  // gives the same rid while the page holds it.
  auto* tray = dynamic_cast<ModelTray*>(state.app.tray(*id));
  if (!tray) return Json(nullptr);
  return Json(handOut(state, call, *tray));
}

// "remove_by_id"
Result<Json> removeById(CommandState& state, PageCall& call) {
  // Works by id alone, without a rid. The outcome of the removal is dropped, so an unknown id also
  // answers null.
  auto id = Args(call).string("id");
  if (!id) return id.error();
  (void)state.app.removeTray(*id);
  return Json(nullptr);
}

// "set_icon"
Result<Apply> setIcon(CommandState& state, PageCall& call) {
  auto icon = optionalImage(state, call, "icon");
  if (!icon) return icon.error();
  return describe([icon = std::move(icon).value()](TrayDescription& d) { d.icon = icon; });
}

// "set_menu"
Result<Apply> setMenu(CommandState& state, PageCall& call) {
  auto value = Args(call).optionalJson("menu");
  if (!value) return value.error();
  // Stays null when no menu is given, and that null is passed on to the icon's setMenu.
  std::shared_ptr<MenuNode> menu;
  if (*value) {
    auto node = menuReference(state, call, "menu", **value);
    if (!node) return node.error();
    menu = std::move(node).value();
  }
  return Apply([menu](ModelTray& tray) { return tray.setMenu(menu); });
}

// "set_tooltip"
Result<Apply> setTooltip(CommandState&, PageCall& call) {
  auto tooltip = Args(call).optionalString("tooltip");
  if (!tooltip) return tooltip.error();
  // The optional is assigned as it is, so a call without a tooltip replaces an earlier text with
  // none. The title setter works the same way.
  return describe([tooltip = *tooltip](TrayDescription& d) { d.tooltip = tooltip; });
}

// "set_title"
Result<Apply> setTitle(CommandState&, PageCall& call) {
  auto title = Args(call).optionalString("title");
  if (!title) return title.error();
  return describe([title = *title](TrayDescription& d) { d.title = title; });
}

// "set_visible"
Result<Apply> setVisible(CommandState&, PageCall& call) {
  auto visible = Args(call).boolean("visible");
  if (!visible) return visible.error();
  return describe([visible = *visible](TrayDescription& d) { d.visible = visible; });
}

// "set_show_menu_on_left_click"
Result<Apply> setShowMenuOnLeftClick(CommandState&, PageCall& call) {
  auto onLeft = Args(call).boolean("onLeft");
  if (!onLeft) return onLeft.error();
  return describe([onLeft = *onLeft](TrayDescription& d) { d.menuOnLeftClick = onLeft; });
}

// "set_temp_dir_path"
Result<Apply> setTempDirPath(CommandState&, PageCall& call) {
  auto path = Args(call).optionalString("path");
  if (!path) return path.error();
  // The path lives on the ModelTray and not in its description, so it is stored directly, without
  // going through change(). The template flag below is handled alike.
  return Apply([path = *path](ModelTray& tray) {
    tray.tempDirPath = path;
    return Status{};
  });
}

// "set_icon_as_template"
Result<Apply> setIconAsTemplate(CommandState&, PageCall& call) {
  auto asTemplate = Args(call).boolean("asTemplate");
  if (!asTemplate) return asTemplate.error();
  return Apply([v = *asTemplate](ModelTray& tray) {
    tray.iconAsTemplate = v;
    return Status{};
  });
}

// "set_icon_with_as_template"
Result<Apply> setIconWithAsTemplate(CommandState& state, PageCall& call) {
  auto icon = optionalImage(state, call, "icon");
  if (!icon) return icon.error();
  // Both arguments are read before either is applied, so a bad flag does not leave the icon with a
  // new image and its old flag.
  auto asTemplate = Args(call).boolean("asTemplate");
  if (!asTemplate) return asTemplate.error();
  return Apply([icon = std::move(icon).value(), v = *asTemplate](ModelTray& tray) {
    tray.iconAsTemplate = v;
    return tray.change([&](TrayDescription& d) { d.icon = icon; });
  });
}

// Maps the command names to functions of one signature. "new", "get_by_id" and "remove_by_id"
// stand alone because they start without a rid; the others go through setter, which finds the icon
// from "rid" and answers null on success. A new setter needs only an Edit function and a row here.
const NamedCommand kCommands[] = {
    {"new", newTray},
    {"get_by_id", getById},
    {"remove_by_id", removeById},
    {"set_icon", setter<setIcon>},
    {"set_menu", setter<setMenu>},
    {"set_tooltip", setter<setTooltip>},
    {"set_title", setter<setTitle>},
    {"set_visible", setter<setVisible>},
    {"set_show_menu_on_left_click", setter<setShowMenuOnLeftClick>},
    {"set_temp_dir_path", setter<setTempDirPath>},
    {"set_icon_as_template", setter<setIconAsTemplate>},
    {"set_icon_with_as_template", setter<setIconWithAsTemplate>},
};

}  // namespace

void addTrayFamily(CommandState& state) { state.bridge.addFamily("tray", makeFamily(state, kCommands)); }

}  // namespace hlasivo
