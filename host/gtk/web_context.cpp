#include "host/gtk/web_context.h"

#include <filesystem>

#include "ground/log.h"
#include "hlasivo/build_settings.h"
#include "host/gtk/downloads.h"
#include "host/gtk/gtk_settings.h"
#include "host/gtk/gtk_shell.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/permission_store.h"
#include "host/gtk/scheme_responder.h"

namespace hlasivo::gtk {

namespace {

// The page process's memory limit, and how often the engine compares its use with it.
constexpr unsigned kPageProcessMemoryLimitMiB = 1024;
constexpr double kMemoryPollSeconds = 2;

}  // namespace

WebContext::WebContext(GtkShell& shell, const std::string& profileName, const WindowConfig& config) : shell_(shell) {
  if (config.incognito) {
    dataManager_ = webkit_website_data_manager_new_ephemeral();
  } else {
    // The engine's profile lives in the user's data and cache folders, named after the application.
    std::string data = config.dataDirectory.value_or(std::string(g_get_user_data_dir()) + "/" + profileName);
    std::string cache =
        config.dataDirectory ? data + "/cache" : std::string(g_get_user_cache_dir()) + "/" + profileName;
    dataManager_ = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr);
    g_mkdir_with_parents(data.c_str(), 0700);
    dataFolder_ = data;
    std::string cookies = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager_),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  // One document kept open for hours, not a browser's tabs. The engine lets its page process
  // hold what its script heap no longer uses until the machine runs short, which on a desktop
  // with gigabytes free is never: 100 results of 10 MiB left a gigabyte held for minutes. With a
  // limit and a short poll, the engine's own memory-pressure handling (a collection, its caches
  // given back) acts once the process passes a third of the limit, and the process is never
  // ended for it.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kPageProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", dataManager_,
                                             "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);

  // The engine's own texts and the pages' Accept-Language follow the user's locale.
  std::string language = shell.os().uiLanguage();
  std::string base = language.substr(0, language.find('-'));
  const gchar* languages[] = {language.c_str(), base.c_str(), nullptr};
  if (base == language) languages[1] = nullptr;
  webkit_web_context_set_preferred_languages(context_, languages);

  g_signal_connect(context_, "download-started", G_CALLBACK(&WebContext::onDownloadStarted), this);
  g_signal_connect(context_, "initialize-notification-permissions",
                   G_CALLBACK(&WebContext::onInitializeNotificationPermissions), this);
  trustDevelopmentCertificate();
}

void WebContext::prefetchHostOf(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // Names only: an address literal needs no resolving.
  if (scheme && (g_str_equal(scheme, "https") || g_str_equal(scheme, "http")) && host && *host &&
      !g_hostname_is_ip_address(host))
    webkit_web_context_prefetch_dns(context_, host);
  g_uri_unref(uri);
}

void WebContext::onInitializeNotificationPermissions(WebKitWebContext* context, gpointer data) {
  // The answers the profile keeps, as the pages see them from the start (Notification.permission).
  const PermissionStore& store = PermissionStore::ofProfile(static_cast<WebContext*>(data)->dataFolder_);
  auto originList = [&](bool allowed) {
    GList* list = nullptr;
    for (const auto& origin : store.origins("notifications", allowed))
      list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
  };
  GList* allowed = originList(true);
  GList* refused = originList(false);
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

WebContext::~WebContext() {
  if (context_) g_object_unref(context_);
  if (dataManager_) g_object_unref(dataManager_);
}

void WebContext::ensureScheme(const std::string& scheme) {
  // insert reports false for a scheme already in the set, so several windows may ask for the same
  // one.
  if (!schemes_.insert(scheme).second) return;
  // The engine keeps a bare pointer to this object, which must therefore live as long as requests
  // can arrive.
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebContext::onSchemeRequest, this, nullptr);
  // Secure, so that https pages may call it; CORS-enabled, so that they may read the answers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void WebContext::onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WebContext*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The view finds its webview object through this data key; a view without it gets null and is
  // refused below.
  auto* webview = view ? static_cast<GtkNativeWebview*>(g_object_get_data(G_OBJECT(view), "hlasivo-webview")) : nullptr;
  const char* schemeName = webkit_uri_scheme_request_get_scheme(request);
  std::string scheme = schemeName ? schemeName : "";
  ShellEvents* events = self->shell_.events();
  // A scheme is registered for the whole context, so a view can request one its own setup does not
  // serve; servesScheme keeps the views apart.
  if (!webview || !events || !webview->servesScheme(scheme)) {
    // Like a protocol the engine does not know: a failure at the network level.
    failSchemeRequest(request, "no handler for this protocol");
    return;
  }
  // The body is read only when the core agrees, after it has seen the headers.
  HttpRequest http = readSchemeRequest(request);
  const auto& bodyLimit = webview->setup().bodyLimit;
  // Without a bodyLimit callback the limit is SIZE_MAX; a limit of 0 leaves the body unread.
  if (const size_t limit = bodyLimit ? bodyLimit(scheme, http.url, http.headers) : SIZE_MAX; limit > 0)
    readSchemeRequestBody(request, http, limit);
  events->schemeRequest(webview->label(), scheme, std::move(http), makeSchemeResponder(request));
}

void WebContext::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  startDownload(static_cast<WebContext*>(data)->shell_, download);
}

void WebContext::trustDevelopmentCertificate() {
  const std::string pem = settings::devTlsCertificate;
  if (pem.empty()) return;
  // The service host without its port: the certificate is accepted for that host alone.
  std::string host = build::serviceHost;
  // "localhost:8443" becomes "localhost".
  if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
    host = host.substr(0, colon);
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
  if (!certificate) {
    // An unreadable certificate is only logged; the context stays usable without it.
    log::error(std::string("the development certificate could not be read: ") +
               (error ? error->message : "unknown error"));
    if (error) g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
  g_object_unref(certificate);
}

}  // namespace hlasivo::gtk
