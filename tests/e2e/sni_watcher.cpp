// A stand-in for a desktop panel in the end-to-end tests: owns org.kde.StatusNotifierWatcher
// on the session bus and prints one line per registered item ("registered {service} {sender}")
// and per item that left the bus ("unregistered {service}"). It ends when its input closes or
// on SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// GDBus checks incoming calls against this description before it passes them on, so a method or
// property has to be declared here as well as handled below.
constexpr const char* kXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Global because the name-lost, signal and input callbacks use it to end the program. It must be
// created before they are set up.
GMainLoop* loop = nullptr;
// Keyed by bus name. Entries stay in the map, so a watch goes on after its item has left and
// reports the name again if it comes back and leaves once more.
std::map<std::string, guint> items;  // service → name watch

// Flushed line by line: output to a pipe is otherwise held back until the buffer fills, and a test
// waiting for the line would hang.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void onCall(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    // The "&s" form borrows the string from the parameters, so it is not freed here.
    g_variant_get(parameters, "(&s)", &service);
    // Items may register with an object path in place of a bus name; the sender then stands for
    // the item. A path such as "/StatusNotifierItem" sent by ":1.42" is kept as ":1.42".
    std::string name = service[0] == '/' ? sender : service;
    // Printed before the duplicate check, so a repeated registration gives another line but no
    // second watch.
    say(std::string("registered ") + name + " " + sender);
    if (!items.count(name)) {
      // The watch owns this copy and frees it through the last callback. The printed name comes
      // from GDBus, not from here.
      auto* key = new std::string(name);
      items[name] = g_bus_watch_name_on_connection(
          bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
          [](GDBusConnection*, const gchar* gone, gpointer) { say(std::string("unregistered ") + gone); }, key,
          [](gpointer k) { delete static_cast<std::string*>(k); });
    }
  }
  // Both methods return nothing, so a host registration needs just this empty reply. Without a
  // reply the caller would wait until its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                     gpointer) {
  std::string name = property;
  // Reports a host as present, so that items see a panel ready to show them.
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder list;
  // The type is given explicitly, so the list can be built even with no items.
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& [service, watch] : items) g_variant_builder_add(&list, "s", service.c_str());
  return g_variant_builder_end(&list);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "sni_watcher: no session bus: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, onProperty, nullptr, {}};
  // Done before the name is requested, so that a client that sees the name also finds the object.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  // "watcher ready" is printed once the name is really held. The second callback also runs if
  // another program already owns the name, and then the program ends.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { say("watcher ready"); },
      [](GDBusConnection*, const gchar*, gpointer) {
        say("watcher lost its name");
        g_main_loop_quit(loop);
      },
      nullptr, nullptr);
  // GLib calls this from the main loop and not inside the signal handler, so quitting the loop
  // here is allowed.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer) -> gboolean {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  // Watches standard input for data too, and reads and drops it, since the end of input is found
  // by reading. Started with an empty input, the program ends at once, so the caller must hold the
  // pipe open.
  g_io_add_watch(
      input, GIOCondition(G_IO_HUP | G_IO_ERR | G_IO_IN),
      [](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
        gchar buffer[256];
        gsize n = 0;
        GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &n, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
          g_main_loop_quit(loop);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  g_main_loop_run(loop);
  return 0;
}
