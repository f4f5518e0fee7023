// A stand-in for the desktop's notification service in the end-to-end tests: owns
// org.freedesktop.Notifications on the session bus and prints one line per notification shown,
// "notify {id} {json}" with its application name, summary, body, actions and hints, and
// "close {id}" for one taken back. A line "click {id}" on its input clicks a notification (its
// default action). It ends when its input closes or on SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against this description before handing them to onCall, so the
// argument types here must match the formats unpacked there. A method missing here never reaches
// onCall.
constexpr const char* kXml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

GMainLoop* loop = nullptr;
GDBusConnection* bus = nullptr;
// Raised before use, so the first id is 1; 0 stays free, as it means "replaces nothing" in a
// Notify call.
guint32 lastId = 0;

// Flushed line by line: stdout into a pipe is block-buffered, and a test waiting for a line would
// otherwise not see it until much later.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// A JSON string of a text (the texts here are UTF-8 from the bus).
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') {
      out += '\\';
      out += *c;
    } else if (static_cast<unsigned char>(*c) < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", *c);
      out += buffer;
    } else {
      out += *c;
    }
  }
  return out + "\"";
}

// Runs on the main loop. Each branch answers the invocation exactly once, and that answer also
// gives up the invocation, so it must not be touched afterwards.
void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    const gchar* capabilities[] = {"actions", "body", "icon-static", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "hlasivo", "1", "1.2"));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    say("close " + std::to_string(id));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The & strings point into the parameters and are not freed. The action iterator and the hints
    // are the caller's own and are released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    // A replacement keeps its id and leaves the counter alone: after a first notification with id
    // 1, a call replacing 1 prints "notify 1" again, and the next new one gets 2.
    const guint32 id = replaces ? replaces : ++lastId;
    std::string line = "notify " + std::to_string(id) + " {\"app\":" + quoted(app) + ",\"icon\":" + quoted(icon) +
                       ",\"summary\":" + quoted(summary) + ",\"body\":" + quoted(body) + ",\"actions\":[";
    const gchar* action = nullptr;
    for (bool first = true; g_variant_iter_next(actions, "&s", &action); first = false)
      line += (first ? "" : ",") + quoted(action);
    line += "],\"hints\":{";
    GVariantIter hint;
    g_variant_iter_init(&hint, hints);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    for (bool first = true; g_variant_iter_next(&hint, "{&sv}", &key, &value); first = false) {
      // Hints of any type come out as JSON strings: text as it is, other values in GVariant's text
      // form without type prefixes, so a true boolean gives "true" in quotes.
      gchar* text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_dup_string(value, nullptr)
                                                                       : g_variant_print(value, FALSE);
      line += std::string(first ? "" : ",") + quoted(key) + ":" + quoted(text);
      g_free(text);
      // Each step of the iteration hands over a new reference to the value, while the key is only
      // borrowed.
      g_variant_unref(value);
    }
    line += "}}";
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    // Printed before the reply, so the line is already out when the caller learns its id.
    say(line);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void onInput(const std::string& line) {
  if (line.rfind("click ", 0) != 0) return;
  const guint32 id = guint32(g_ascii_strtoull(line.c_str() + 6, nullptr, 10));
  // Text that is not a number parses as 0, which is no notification's id.
  if (!id) return;
  // The action goes out before the closing, so a client that forgets a notification once it is
  // closed still gets the click. With no destination, both signals are broadcast.
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                "NotificationClosed", g_variant_new("(uu)", id, 2u), nullptr);
}

}  // namespace

int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "notification_daemon: no session bus: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name owned
  // finds the methods answering.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  loop = g_main_loop_new(nullptr, FALSE);
  // The second callback also runs when the name cannot be had at all, for instance because another
  // service holds it; the program then ends instead of waiting in the queue.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { say("notifications ready"); },
      [](GDBusConnection*, const gchar*, gpointer) {
        say("notifications lost the name");
        g_main_loop_quit(loop);
      },
      nullptr, nullptr);
  // GLib runs this handler from the main loop and not in signal context, so it may quit the loop.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer) -> gboolean {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, GIOCondition(G_IO_HUP | G_IO_ERR | G_IO_IN),
      [](GIOChannel* channel, GIOCondition, gpointer) -> gboolean {
        gchar* line = nullptr;
        GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
          g_main_loop_quit(loop);
          return G_SOURCE_REMOVE;
        }
        if (line) {
          std::string text(line);
          g_free(line);
          while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
          onInput(text);
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  g_main_loop_run(loop);
  return 0;
}
