#include "host/gtk/gtk_webview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ground/log.h"
#include "ground/protocol.h"
#include "ground/text.h"
#include "host/gtk/gtk_shell.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/main_loop.h"
#include "host/gtk/owned_bytes.h"
#include "host/gtk/relay_scripts.h"

namespace hlasivo::gtk {

namespace {

// The isolated script world that holds the message transport's handler.
constexpr const char* kRelayWorld = "hlasivo-ipc-relay";
constexpr const char* kMessageHandler = "hlasivoIpc";

// The engine's reply to one message, answered on the main loop; dropped unanswered, it
// answers an empty text.
class EngineReply final : public MessageReply {
 public:
  EngineReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(context ? JSC_CONTEXT(g_object_ref(context)) : nullptr) {}
  ~EngineReply() override { reply({}); }
  void reply(std::string text) override {
    WebKitScriptMessageReply* reply = reply_.exchange(nullptr);
    if (!reply) return;
    JSCContext* context = context_;
    onMainLoop([reply, context, text = std::move(text)]() mutable {
      if (context) {
        GBytes* bytes = ownedBytes(std::move(text));
        JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        g_bytes_unref(bytes);
        g_object_unref(context);
      } else {
        webkit_script_message_reply_return_error_message(reply, "no script context");
      }
      webkit_script_message_reply_unref(reply);
    });
  }

 private:
  std::atomic<WebKitScriptMessageReply*> reply_;
  JSCContext* context_;
};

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
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkNativeWebview::onLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkNativeWebview::onWebProcessTerminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkNativeWebview::onLoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&GtkNativeWebview::onTlsFailed), this);
}

namespace {

// The shell's page for a failed load, on the local origin.
const std::string& loadFailurePage() {
  static const std::string page = std::string(protocol::assetScheme) + "://localhost/offline.html";
  return page;
}

bool isWebAddress(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

// Why a load failed, as the page words it.
const char* failureReason(const GError* error) {
  if (error && error->domain == G_RESOLVER_ERROR) return "name";
  if (error && error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return "refused";
      case G_IO_ERROR_TIMED_OUT: return "timeout";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: return "network";
      default: break;
    }
  }
  // The engine's network errors carry the transport's words only.
  const char* message = error && error->message ? error->message : "";
  if (strstr(message, "Connection refused")) return "refused";
  if (strstr(message, "resolving") || strstr(message, "Name or service not known")) return "name";
  if (strstr(message, "timed out")) return "timeout";
  if (strstr(message, "unreachable")) return "network";
  return "other";
}

}  // namespace

std::string documentOrigin(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!uri) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  gchar* text = webkit_security_origin_to_string(origin);
  std::string result = text ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

gboolean GtkNativeWebview::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<GtkNativeWebview*>(data);
  // A load the page or the user stopped, a download, or a local page: the engine's.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      !isWebAddress(uri))
    return FALSE;
  self->showLoadFailure(uri, failureReason(error));
  return TRUE;
}

gboolean GtkNativeWebview::onTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                       gpointer data) {
  // Refused, as always: the page says the connection is not trusted, and offers no way around.
  if (!isWebAddress(uri)) return FALSE;
  static_cast<GtkNativeWebview*>(data)->showLoadFailure(uri, "tls");
  return TRUE;
}

void GtkNativeWebview::showLoadFailure(const std::string& address, const char* reason) {
  if (!view_) return;
  ++failuresInARow_;
  gchar* escaped = g_uri_escape_string(address.c_str(), nullptr, FALSE);
  const std::string page =
      loadFailurePage() + "?reason=" + reason + "&attempt=" + std::to_string(failuresInARow_) + "&address=" + escaped;
  g_free(escaped);
  webkit_web_view_load_uri(view_, page.c_str());
}

void GtkNativeWebview::start(const std::string& url) {
  home_ = url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkNativeWebview::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkNativeWebview*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->view_ || self->home_.empty()) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit" : "crashed";
  if (!self->recoveries_.allow()) {
    // The failure page instead, which tries again ever less often.
    log::error(std::string("the page's process ") + why + " again; the failure page is shown");
    self->showLoadFailure(self->home_, "crashed");
    return;
  }
  log::error(std::string("the page's process ") + why + "; the service is loaded again");
  if (self->recoverySource_) return;
  self->recoverySource_ = g_timeout_add(
      kRecoveryDelayMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<GtkNativeWebview*>(data);
        self->recoverySource_ = 0;
        if (self->view_) webkit_web_view_load_uri(self->view_, self->home_.c_str());
        return G_SOURCE_REMOVE;
      },
      self);
}

void GtkNativeWebview::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed: the new document replaced the old one. The engine reports it before the new
  // document's scripts run, and its requests and messages come after this report.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<GtkNativeWebview*>(data);
  // A web page shown: the failures in a row are over.
  if (isWebAddress(webkit_web_view_get_uri(self->view_))) self->failuresInARow_ = 0;
  if (ShellEvents* events = self->shell_.events()) events->documentCreated(self->label_);
}

GtkNativeWebview::~GtkNativeWebview() { detach(); }

void GtkNativeWebview::installUserContent(WebKitUserContentManager* content) {
  messageSignal_ =
      g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                       G_CALLBACK(&GtkNativeWebview::onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kRelayWorld);
  const std::string mark = relayMark();
  // The page's end first, so that `window.ipc` exists before any other start-up script.
  addScript(content, replaceAll(std::string(scripts::mainWorldRelay), "__HLASIVO_MARK__", mark), nullptr);
  addScript(content,
            replaceAll(replaceAll(std::string(scripts::isolatedWorldRelay), "__HLASIVO_MARK__", mark),
                       "__HLASIVO_HANDLER__", kMessageHandler),
            kRelayWorld);
  for (const auto& source : setup_.initScripts) addScript(content, source, nullptr);
}

gboolean GtkNativeWebview::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer data) {
  auto* self = static_cast<GtkNativeWebview*>(data);
  // Taken whatever comes: a message dropped here is answered with an empty text.
  auto answer = std::make_unique<EngineReply>(reply, value ? jsc_value_get_context(value) : nullptr);
  if (!self->view_ || !value || !jsc_value_is_string(value)) return TRUE;
  // The relay sends the address of the document that posted, read in the relay's own world,
  // a line feed, and the text. The web view's address is not used: it may already name the
  // document a navigation is heading to while the old one still posts.
  // As bytes: a text may hold U+0000, which a C string would cut short.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return TRUE;
  gsize size = 0;
  const auto* start = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string_view line(start ? start : "", start ? size : 0);
  const size_t cut = line.find('\n');
  std::string documentUrl, text;
  if (cut != std::string_view::npos) {
    documentUrl.assign(line.substr(0, cut));
    text.assign(line.substr(cut + 1));
  }
  g_bytes_unref(bytes);
  if (cut == std::string_view::npos) return TRUE;
  if (ShellEvents* events = self->shell_.events())
    events->hostMessage(self->label_, std::move(text), std::move(documentUrl), std::move(answer));
  return TRUE;
}

void GtkNativeWebview::detach() {
  if (recoverySource_) g_source_remove(std::exchange(recoverySource_, 0));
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
    g_signal_handlers_disconnect_by_data(view_, this);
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
