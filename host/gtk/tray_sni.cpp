/*
 * Shows a tray icon over D-Bus by exporting two objects, a StatusNotifierItem for the icon and a
 * dbusmenu for its menu, on a connection private to the tray. Both answer from description_: hosts
 * pull properties and layouts, and update() replaces the description and emits the signals that
 * make them read again. Menu ids are positions in entries_, whose pointers lead into description_,
 * so the index has to be rebuilt whenever the description changes. Clicks reported by a host leave
 * through the shell's ShellEvents. Without a bus connection the tray keeps its description but
 * shows nothing.
 */
#include "host/gtk/tray_sni.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "host/gtk/gtk_menu.h"
#include "host/gtk/gtk_shell.h"

namespace hlasivo::gtk {

namespace {

// The watcher is told only a bus name, so hosts look for the item under this conventional path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before onItemCall runs: undeclared methods
// and wrong argument types are refused there. A property added here needs a branch in
// itemProperty, and the type of its value must match the one declared.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// The same contract for the menu: the argument types declared here are what the g_variant_get
// formats in onMenuCall rely on, so the two must change together.
constexpr const char* kMenuXml = R"XML(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)XML";

GDBusInterfaceInfo* interfaceInfo(const char* xml, const char* name) {
  // Parsed once and kept for the life of the process.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  // The interface belongs to the node, so the node's reference is deliberately kept; releasing it
  // would leave the returned pointer dangling. Null if the XML does not parse or lacks the
  // interface.
  return node ? g_dbus_node_info_lookup_interface(node, name) : nullptr;
}

GDBusInterfaceInfo* itemInfo() {
  static GDBusInterfaceInfo* info = interfaceInfo(kItemXml, kItemInterface);
  return info;
}

GDBusInterfaceInfo* menuInfo() {
  static GDBusInterfaceInfo* info = interfaceInfo(kMenuXml, kMenuInterface);
  return info;
}

// The session bus's address, or empty when there is none (never starts one).
std::string sessionBusAddress() {
  // An address in the environment wins. Otherwise the conventional socket is tried: a runtime
  // directory of /run/user/1000 gives unix:path=/run/user/1000/bus, provided that the socket
  // exists.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    std::error_code ec;
    std::string socket = std::string(runtime) + "/bus";
    // The error_code overload reports a failed lookup as false instead of throwing, which then
    // counts as having no bus.
    if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket;
  }
  return {};
}

// ARGB32 in network byte order, as StatusNotifierItem hosts read icon pixmaps.
GVariant* pixmaps(const std::optional<RgbaImage>& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  // Pixel data must fill the stated size exactly, since the loop and the receiving host both trust
  // it: 22 by 22 pixels need 1936 bytes. A missing, empty or mismatched icon yields an empty list,
  // which is still a valid property value.
  if (icon && icon->width && icon->height && icon->rgba.size() == size_t(icon->width) * icon->height * 4) {
    std::string argb(icon->rgba.size(), '\0');
    for (size_t i = 0; i < icon->rgba.size(); i += 4) {
      // Alpha moves from last place to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20,
      // 30. Writing single bytes makes the result independent of the machine's byte order.
      argb[i] = char(icon->rgba[i + 3]);
      argb[i + 1] = char(icon->rgba[i]);
      argb[i + 2] = char(icon->rgba[i + 1]);
      argb[i + 3] = char(icon->rgba[i + 2]);
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", gint32(icon->width), gint32(icon->height), bytes);
  }
  return g_variant_builder_end(&list);
}

// dbusmenu reads "_" as a mnemonic mark; labels are shown as they are.
std::string menuLabel(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Doubling the mark makes it literal: "save_as" is sent as "save__as".
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Shared by the trays of this process so that their bus names differ; the process id keeps them
// apart from those of other processes.
std::atomic<unsigned> trayCounter{0};

}  // namespace

// The index is built before connecting, so a layout is ready by the time the menu object is on the
// bus. The shell is kept by reference and used again in the destructor, so it must outlive the
// tray.
SniTray::SniTray(GtkShell& shell, TrayDescription description) : shell_(shell), description_(std::move(description)) {
  rebuildMenuIndex();
  connect();
}

// Leaves the bus first, so that no host call can reach the tray while the shell forgets it.
SniTray::~SniTray() {
  withdraw();
  shell_.trayGone(this);
}

// Opens the connection, exports both objects, claims a name and only then watches for the watcher.
// The order matters: a host may query the item as soon as it is registered, and by then objects
// and name must be in place. The connection and the name request are synchronous, so the caller
// waits for the bus.
void SniTray::connect() {
  std::string address = sessionBusAddress();
  if (address.empty()) return;  // no session bus: an inert tray
  GError* error = nullptr;
  // A connection of its own, so that every tray has its own name and object paths.
  bus_ = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, &error);
  if (!bus_) {
    if (error) g_error_free(error);
    return;
  }
  // With exit-on-close set, GLib would end the process when the bus goes away; losing the bus
  // should cost only the icon.
  g_dbus_connection_set_exit_on_close(bus_, FALSE);

  static const GDBusInterfaceVTable itemVtable = {&SniTray::onItemCall, &SniTray::onItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menuVtable = {&SniTray::onMenuCall, &SniTray::onMenuProperty, nullptr, {}};
  // The callbacks receive `this` as a plain pointer, so the ids returned here are kept and
  // withdraw() uses them to unregister before the tray goes.
  itemObject_ = g_dbus_connection_register_object(bus_, kItemPath, itemInfo(), &itemVtable, this, nullptr, nullptr);
  menuObject_ = g_dbus_connection_register_object(bus_, kMenuPath, menuInfo(), &menuVtable, this, nullptr, nullptr);

  // For process 4242 the first tray asks for "org.kde.StatusNotifierItem-4242-1", the next one for
  // "-2".
  busName_ = "org.kde.StatusNotifierItem-" + std::to_string(systemOs().processId()) + "-" +
             std::to_string(trayCounter.fetch_add(1) + 1);
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", busName_.c_str(), 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    // Registered under the connection's own name instead.
    if (error) g_error_free(error);
    error = nullptr;
    busName_ = g_dbus_connection_get_unique_name(bus_);
  }

  // Register with the watcher now and whenever a new one appears (a restarted panel).
  watch_ = g_bus_watch_name_on_connection(
      bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        // GDBus also reports a name that already has an owner when the watch starts, so this one
        // handler covers both a running panel and a later one.
        static_cast<SniTray*>(self)->registerWithWatcher();
      },
      nullptr, this, nullptr);
}

// Sent without waiting for a reply: a failed registration goes unnoticed here, and the next
// attempt comes when a watcher appears again.
void SniTray::registerWithWatcher() {
  if (!bus_) return;
  g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                         nullptr, nullptr);
}

// Undoes connect() in reverse and can be called repeatedly: bus_ is null afterwards, so a second
// call returns early. An id of 0 means nothing was registered, which is why each is tested before
// use and cleared after.
void SniTray::withdraw() {
  if (popup_) {
    gtk_widget_destroy(popup_);
    popup_ = nullptr;
  }
  if (!bus_) return;
  if (watch_) g_bus_unwatch_name(watch_);
  if (itemObject_) g_dbus_connection_unregister_object(bus_, itemObject_);
  if (menuObject_) g_dbus_connection_unregister_object(bus_, menuObject_);
  watch_ = itemObject_ = menuObject_ = 0;
  // Answers still queued go out first; closing the connection then drops its names at once
  // and hosts remove the icon.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
  bus_ = nullptr;
}

// Replaces the description and announces what changed. Without a bus the new state is still stored
// and indexed.
Status SniTray::update(const TrayDescription& description) {
  // The old description stays alive for the comparisons below. Until rebuildMenuIndex has run,
  // entries_ still points at the old menu's entries, so nothing may read it in between.
  TrayDescription old = std::move(description_);
  description_ = description;
  // The id identifies the tray in the events it sends, so an update cannot change it.
  description_.id = old.id;
  rebuildMenuIndex();
  if (!bus_) return {};
  if (description_.icon != old.icon) emitItemSignal("NewIcon");
  if (description_.tooltip != old.tooltip) emitItemSignal("NewToolTip");
  if (description_.title != old.title) emitItemSignal("NewTitle");
  if (description_.visible != old.visible)
    emitItemSignal("NewStatus", g_variant_new("(s)", description_.visible ? "Active" : "Passive"));
  // The menu is not compared: its revision rises with each update on a live connection, and parent
  // 0 in the signal tells hosts to fetch the whole tree again.
  ++revision_;
  g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                g_variant_new("(ui)", revision_, 0), nullptr);
  return {};
}

void SniTray::emitItemSignal(const char* name, GVariant* parameters) {
  if (bus_) g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
}

void SniTray::rebuildMenuIndex() {
  entries_.clear();
  // children_ holds one list more than entries_: index 0 is the root, index n the entry with id n.
  // For Open, More (A, B), Quit the ids are 1, 2 (3, 4), 5, so children_[0] is 1, 2, 5 and
  // children_[2] is 3, 4.
  children_.assign(1, {});
  if (!description_.menu) return;
  // Depth first; the id of an entry is its position in `entries_` plus one.
  std::function<void(const std::vector<MenuEntry>&, int)> add = [&](const std::vector<MenuEntry>& list, int parent) {
    for (const auto& entry : list) {
      // Points into description_.menu rather than copying; replacing or moving the menu
      // invalidates it.
      entries_.push_back(&entry);
      children_.emplace_back();
      int id = int(entries_.size());
      // The parent's list is looked up by index again for each entry, because emplace_back may
      // have moved the lists.
      children_[size_t(parent)].push_back(id);
      if (entry.kind == MenuEntry::Kind::Submenu) add(entry.children, id);
    }
  };
  add(*description_.menu, 0);
}

// ---------------------------------------------------------------- StatusNotifierItem

GVariant* SniTray::itemProperty(const std::string& name) const {
  const char* program = g_get_prgname() ? g_get_prgname() : "hlasivo";
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(program);
  // The first one present wins: title, then tooltip, then program name.
  if (name == "Title")
    return g_variant_new_string(description_.title.value_or(description_.tooltip.value_or(program)).c_str());
  if (name == "Status") return g_variant_new_string(description_.visible ? "Active" : "Passive");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  // Tells hosts that a left click should open the menu; with the flag set but no menu it stays
  // false, so that Activate is still used.
  if (name == "ItemIsMenu") return g_variant_new_boolean(description_.menuOnLeftClick && description_.menu);
  if (name == "IconPixmap") return pixmaps(description_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmaps(std::nullopt);
  if (name == "ToolTip") {
    GVariant* noIcon = pixmaps(std::nullopt);
    // The fields are icon name, icon pixmaps, title and text. The tooltip goes in the title field,
    // and "@" hands over the ready-made empty pixmap list as it is.
    return g_variant_new("(s@a(iiay)ss)", "", noIcon, description_.tooltip.value_or("").c_str(), "");
  }
  return nullptr;
}

void SniTray::iconEvent(TrayIconEvent::Kind kind, MouseButton button, int x, int y) {
  ShellEvents* events = shell_.events();
  if (!events) return;
  TrayIconEvent event;
  event.kind = kind;
  // The event carries copies of the id and the position, so the second half of the click can be
  // sent without reading the tray again.
  event.id = description_.id;
  event.x = x;
  event.y = y;
  event.button = button;
  // A click is a press and a release over the icon.
  event.state = ButtonState::Down;
  events->trayIconEvent(event);
  event.state = ButtonState::Up;
  events->trayIconEvent(event);
}

void SniTray::onItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<SniTray*>(data);
  std::string name = method;
  // Answered before any handler runs, so the calling panel does not wait for the application's
  // reaction.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Scroll") return;
  gint32 x = 0, y = 0;
  // Valid for the remaining three methods, which are declared with two int32 arguments; Scroll has
  // an int and a string and has returned above.
  g_variant_get(parameters, "(ii)", &x, &y);
  // The id outlives a handler that removes this tray.
  if (name == "Activate") {
    bool menu = self->description_.menuOnLeftClick && self->description_.menu;
    self->iconEvent(TrayIconEvent::Kind::Click, MouseButton::Left, x, y);
    if (menu) self->popUpMenu(x, y);
  } else if (name == "SecondaryActivate") {
    self->iconEvent(TrayIconEvent::Kind::Click, MouseButton::Middle, x, y);
  } else if (name == "ContextMenu") {
    bool menu = bool(self->description_.menu);
    self->iconEvent(TrayIconEvent::Kind::Click, MouseButton::Right, x, y);
    if (menu) self->popUpMenu(x, y);
  }
}

GVariant* SniTray::onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GError** error, gpointer data) {
  GVariant* value = static_cast<SniTray*>(data)->itemProperty(property);
  // GDBus requires an error to be set whenever a property getter returns null.
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

// Shows the menu as a GTK popup of our own at the position the host sent. The previous popup is
// destroyed first, so at most one exists; the last one stays in popup_ until the next call or
// withdraw().
void SniTray::popUpMenu(int x, int y) {
  if (popup_) gtk_widget_destroy(popup_);
  popup_ = nullptr;
  if (!description_.menu || !gdk_display_get_default()) return;
  popup_ = buildMenu(shell_, *description_.menu);
  gtk_widget_show_all(popup_);
  // A one-pixel rectangle in root window coordinates, with the menu's top left corner placed on
  // its own.
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup_), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

// ---------------------------------------------------------------- dbusmenu

GVariant* SniTray::entryProperties(int id) const {
  // Describes one entry as dbusmenu properties. Id 0 is the root, which has no MenuEntry and only
  // says that it has children; other ids must already be checked, as entries_ is indexed directly
  // with id - 1.
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
  }
  const MenuEntry& entry = *entries_[size_t(id - 1)];
  // A separator carries its type alone, without label or state.
  if (entry.kind == MenuEntry::Kind::Separator) {
    g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
    return g_variant_builder_end(&props);
  }
  g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(menuLabel(entry.text).c_str()));
  g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
  if (entry.kind == MenuEntry::Kind::Check) {
    g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
    g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
  }
  if (entry.kind == MenuEntry::Kind::Submenu)
    g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
  return g_variant_builder_end(&props);
}

// Builds a node and its descendants. A negative depth means no limit and is passed on as -1;
// otherwise it falls by one per level, so layout(0, 1) gives the root and its direct entries with
// empty child lists. The id must be known.
GVariant* SniTray::layout(int id, int depth) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0)
    for (int child : children_[size_t(id)])
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1));
  // The finished builder and the properties are taken over by the tuple, so neither is released
  // here.
  return g_variant_new("(i@a{sv}av)", id, entryProperties(id), &children);
}

GVariant* SniTray::menuProperty(const std::string& name) const {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  // An empty string array, since the declared type is "as".
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// Checks the id again, as hosts may send one from a layout that has since been replaced. Id 0 is
// the root and has no entry; disabled entries, separators and submenus trigger nothing.
void SniTray::menuClicked(int id) {
  if (id <= 0 || size_t(id) > entries_.size()) return;
  const MenuEntry& entry = *entries_[size_t(id - 1)];
  if (!entry.enabled || entry.kind == MenuEntry::Kind::Separator || entry.kind == MenuEntry::Kind::Submenu) return;
  std::string itemId = entry.id;  // a handler may replace the menu
  if (ShellEvents* events = shell_.events()) events->menuEvent(itemId);
}

// Serves the menu object. Branches that may run application code answer the host first, and a
// click reaches the application only through menuClicked.
void SniTray::onMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<SniTray*>(data);
  std::string name = method;
  // The root counts as known: with three entries, ids 0 to 3 pass and 4 does not.
  auto known = [self](gint32 id) { return id >= 0 && size_t(id) <= self->entries_.size(); };
  if (name == "GetLayout") {
    gint32 parent = 0, depth = -1;
    // A null target skips the value, so the list of property names asked for is not read.
    g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
    if (!known(parent)) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "unknown id");
      return;
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent, depth)));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai@as)", &ids, nullptr);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id))
      if (known(id)) g_variant_builder_add(&result, "(i@a{sv})", id, self->entryProperties(id));
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    GVariant* props = known(id) ? self->entryProperties(id) : nullptr;
    GVariant* value = props ? g_variant_lookup_value(props, property, nullptr) : nullptr;
    // The properties were never owned by anyone, so the floating reference is claimed and dropped
    // at once to free them. `value` survives this, because the lookup returned a reference of its
    // own.
    if (props) g_variant_unref(g_variant_ref_sink(props));
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty",
                                                 "unknown property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&s@vu)", &id, &event, nullptr, nullptr);
    // Copied because "&s" only borrows the text from the parameters, and it is needed after the
    // reply.
    std::string eventId = event;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (eventId == "clicked") self->menuClicked(id);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    // Clicks are gathered first and delivered after the reply, so the iterator and the error list
    // are finished with before a handler can change the menu. Events other than "clicked" are
    // accepted and ignored.
    std::vector<int> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&s@vu)", &id, &event, nullptr, nullptr)) {
      if (!known(id))
        g_variant_builder_add(&errors, "i", id);
      else if (std::string(event) == "clicked")
        clicked.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (int c : clicked) self->menuClicked(c);
  } else if (name == "AboutToShow") {
    // No refresh is needed before showing: changes were already announced by LayoutUpdated.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    // Null stands for an empty array in both places: no updates needed, no unknown ids.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
  }
}

GVariant* SniTray::onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                  GError** error, gpointer data) {
  GVariant* value = static_cast<SniTray*>(data)->menuProperty(property);
  // As for the item, a null value must come with an error, here for names menuProperty does not
  // answer.
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return value;
}

}  // namespace hlasivo::gtk
