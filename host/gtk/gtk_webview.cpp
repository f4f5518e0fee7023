#include "host/gtk/gtk_webview.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "ground/text.h"
#include "host/gtk/gtk_shell.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/relay_scripts.h"

namespace hlasivo::gtk {

namespace {

// The isolated script world that holds the message transport's handler.
constexpr const char* kRelayWorld = "hlasivo-ipc-relay";
constexpr const char* kMessageHandler = "hlasivoIpc";

// A text no page script can know in advance: names the events of the relay between the worlds.
std::string relayMark() {
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  static const char* hex = "0123456789abcdef";
  std::string mark = "hlasivo-relay-";
  for (unsigned char b : bytes) {
    mark += hex[b >> 4];
    mark += hex[b & 15];
  }
  return mark;
}

void addScript(WebKitUserContentManager* content, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

const char* GtkNativeWebview::messageHandlerName() { return kMessageHandler; }

GtkNativeWebview::GtkNativeWebview(GtkShell& shell, GtkNativeWindow& window, WebKitWebContext* context,
                                   std::string label, WebviewSetup setup)
    : shell_(shell), window_(window), label_(std::move(label)), setup_(std::move(setup)) {
  content_ = webkit_user_content_manager_new();
  installUserContent(content_);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // A voice service: capture, real-time media and media source on; media may start unprompted.
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content_, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
  g_object_set_data(G_OBJECT(view_), "hlasivo-webview", this);
}

GtkNativeWebview::~GtkNativeWebview() { detach(); }

void GtkNativeWebview::installUserContent(WebKitUserContentManager* content) {
  messageSignal_ = g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                                    G_CALLBACK(&GtkNativeWebview::onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kMessageHandler, kRelayWorld);
  const std::string mark = relayMark();
  // The page's end first, so that `window.ipc` exists before any other start-up script.
  addScript(content, replaceAll(std::string(scripts::mainWorldRelay), "__HLASIVO_MARK__", mark), nullptr);
  addScript(content,
            replaceAll(replaceAll(std::string(scripts::isolatedWorldRelay), "__HLASIVO_MARK__", mark),
                       "__HLASIVO_HANDLER__", kMessageHandler),
            kRelayWorld);
  for (const auto& source : setup_.initScripts) addScript(content, source, nullptr);
}

void GtkNativeWebview::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<GtkNativeWebview*>(data);
  if (!self->view_) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The relay sends { url, text }: the text and the address of the document that posted
  // it, read in the relay's own world. The web view's address is not used: it may already
  // name the document a navigation is heading to while the old one still posts.
  if (!value || !jsc_value_is_object(value)) return;
  auto member = [value](const char* name) -> std::optional<std::string> {
    JSCValue* field = jsc_value_object_get_property(value, name);
    std::optional<std::string> out;
    if (field && jsc_value_is_string(field)) {
      // As bytes: a text may hold U+0000, which a C string would cut short.
      if (GBytes* bytes = jsc_value_to_string_as_bytes(field)) {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        out = std::string(data ? data : "", data ? size : 0);
        g_bytes_unref(bytes);
      }
    }
    if (field) g_object_unref(field);
    return out;
  };
  auto documentUrl = member("url");
  auto text = member("text");
  if (!documentUrl || !text) return;
  if (ShellEvents* events = self->shell_.events())
    events->hostMessage(self->label_, std::move(*text), std::move(*documentUrl));
}

void GtkNativeWebview::detach() {
  if (content_) {
    if (messageSignal_) g_signal_handler_disconnect(content_, messageSignal_);
    messageSignal_ = 0;
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kMessageHandler, kRelayWorld);
    g_object_unref(content_);
    content_ = nullptr;
  }
  if (view_) {
    g_object_set_data(G_OBJECT(view_), "hlasivo-webview", nullptr);
    g_signal_handlers_disconnect_by_data(view_, &window_);
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
    view_ = nullptr;
  }
}

bool GtkNativeWebview::servesScheme(const std::string& scheme) const {
  return std::find(setup_.schemes.begin(), setup_.schemes.end(), scheme) != setup_.schemes.end();
}

Status GtkNativeWebview::evaluateScript(const std::string& script) {
  if (!shell_.onMainThread()) return makeError("script evaluation requested off the main thread");
  if (!view_) return makeError("the web view was closed");
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  return {};
}

std::string GtkNativeWebview::url() const {
  if (!view_) return {};
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

PhysicalSize GtkNativeWebview::size() const {
  auto s = window_.innerSize();
  return s ? *s : PhysicalSize{};
}

}  // namespace hlasivo::gtk
