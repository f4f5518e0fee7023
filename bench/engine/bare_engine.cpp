// The bare engine the client is measured against: one GTK window with a WebKitGTK web view
// set up like the client's (the same settings, profile kind and languages), the custom schemes
// "ipc" and "hlasivo" registered secure and CORS-enabled, and a script message handler that
// answers through the engine's reply channel. Every answer is trivial, so what the benchmark
// page measures here is the engine's own cost of each way in and out of the page.
//
//   hlasivo_bench_bare --url URL --cert PEM --host HOST --logo PNG
//
// ipc://localhost/echo      answers its body
// ipc://localhost/call      a call the bridge's way, answered trivially: its three headers read
//                           through the engine's header list, its body read, a JSON answer that
//                           carries the answer's kind in the header the page reads
// ipc://localhost/blob?n=N  answers N bytes
// ipc://localhost/upload    reads its body, answers its length
// ipc://localhost/deliver?ids=N
//                           answers nothing and evaluates one script that hands the body's
//                           JSON text, as JSON.parse of a string literal, to N page listeners
// hlasivo://localhost/logo.png  the logo's bytes
//
// For the message transport's floor, the page also has other ways to the program, each
// answered trivially: the handler "benchEval" in the page's world, answered by an evaluated
// script; and, as the client's relay does it, an isolated world that the page reaches
// through an event on a private element (window.__benchRelay), whose handler is posted the
// document's address and the text and answers by one evaluated script ("benchIso"), by a
// script whose text differs each time as a callback's does ("benchIsoUnique"), or through
// the engine's reply channel ("benchIsoReply", the client's way), the isolated world then
// handing the answer back by another event. The handler "benchBytes" is posted a number N and
// answers N bytes by an evaluated script that carries them as the client's answers by script
// carry bytes (written by the bridge library's own function): their base64 text, which the
// page's decoder (window.__benchBytesFromBase64, as the bridge object's in the client) makes
// an array of numbers; its text differs each time, as a callback script's does, so that the
// engine cannot reuse the last one's compilation.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "bridge/bridge.h"
#include "ground/protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

std::string logo;
std::string blob;
std::string pageOrigin;

std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void finish(WebKitURISchemeRequest* request, std::string body, const char* type, const char* allowOrigin,
            const char* kind = nullptr) {
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, heap);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allowOrigin);
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  soup_message_headers_append(headers, "Content-Type", type);
  if (kind) {
    soup_message_headers_append(headers, hlasivo::protocol::responseKindHeader, kind);
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", hlasivo::protocol::responseKindHeader);
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_response_set_content_type(answer, type);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::string readBody(WebKitURISchemeRequest* request) {
  std::string out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return out;
  char buffer[16384];
  while (true) {
    gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  g_object_unref(body);
  return out;
}

size_t queryNumber(const char* uri, const char* name) {
  const char* at = std::strstr(uri, name);
  return at ? size_t(std::strtoull(at + std::strlen(name), nullptr, 10)) : 0;
}

void onIpc(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) return finish(request, {}, "text/plain", "*");
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view p = path ? path : "";
  if (p == "/echo") return finish(request, readBody(request), "application/octet-stream", "*");
  if (p == "/call") {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    bool complete = headers;
    for (const char* name :
         {hlasivo::protocol::callbackHeader, hlasivo::protocol::errorHeader, hlasivo::protocol::invokeKeyHeader})
      complete = complete && soup_message_headers_get_one(headers, name);
    std::string body = readBody(request);
    return finish(request, complete && body == "{}" ? "\"1.0.0\"" : "\"not a call\"", "application/json", "*",
                  complete ? "ok" : "error");
  }
  if (p == "/blob") {
    size_t n = queryNumber(uri, "n=");
    if (blob.size() < n) blob.assign(n, '\x5a');
    return finish(request, blob.substr(0, n), "application/octet-stream", "*");
  }
  if (p == "/upload") return finish(request, std::to_string(readBody(request).size()), "application/json", "*");
  if (p == "/deliver") {
    size_t ids = queryNumber(uri, "ids=");
    std::string payload = readBody(request);
    std::string list = "[";
    for (size_t i = 0; i < ids; ++i) list += (i ? "," : "") + std::to_string(i);
    list += "]";
    // The payload as JSON.parse of a string literal: the form of its text the engine reads fastest.
    std::string literal;
    literal.reserve(payload.size() + payload.size() / 16 + 16);
    for (char c : payload) {
      if (c == '\\' || c == '\'') literal += '\\';
      literal += c;
    }
    std::string script =
        "(function () { var d = window.__benchDispatch; if (d) d({event: 'bench', payload: JSON.parse('" + literal +
        "')}, " + list + "); })()";
    finish(request, {}, "application/json", "*");
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    return;
  }
  finish(request, "unknown", "text/plain", "*");
}

void onAsset(WebKitURISchemeRequest* request, gpointer) { finish(request, logo, "image/png", pageOrigin.c_str()); }

// The relay of the message transport's floor cases, set up like the client's.
constexpr const char* kMainRelay = R"JS((function () {
  if (window.top !== window) return;
  var node = null, answers = [];
  window.addEventListener("bench-relay:node", function (event) {
    if (node) return;
    node = event.relatedTarget;
    event.stopImmediatePropagation();
    event.preventDefault();
    node.addEventListener("bench-relay:answer", function (e) { window.__benchAnswer(e.detail); });
  }, true);
  window.dispatchEvent(new Event("bench-relay:ask"));
  window.__benchRelay = function (text, way) {
    var init = Object.create(null);
    init.detail = way + text;
    node.dispatchEvent(new CustomEvent("bench-relay", init));
  };
})();)JS";

constexpr const char* kIsolatedRelay = R"JS((function () {
  if (window.top !== window) return;
  var node = document.createElement("span"), given = false, place = window.location;
  var byScript = window.webkit.messageHandlers.benchIso, byReply = window.webkit.messageHandlers.benchIsoReply;
  var byUniqueScript = window.webkit.messageHandlers.benchIsoUnique;
  node.addEventListener("bench-relay", function (event) {
    var text = event.detail;
    var line = place.href + "\n" + text.slice(1);
    if (text[0] === "e") return byScript.postMessage(line);
    if (text[0] === "u") return byUniqueScript.postMessage(line);
    byReply.postMessage(line).then(function (answer) {
      node.dispatchEvent(new CustomEvent("bench-relay:answer", { detail: answer }));
    });
  });
  function handOver() {
    if (given) return;
    given = !window.dispatchEvent(new MouseEvent("bench-relay:node", { relatedTarget: node, cancelable: true }));
  }
  window.addEventListener("bench-relay:ask", function (event) { event.stopImmediatePropagation(); handOver(); }, true);
  handOver();
})();)JS";

// Answers a message by evaluating a script in the page's world.
void onMessageByScript(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  static const char script[] = "window.__benchAnswer('0123456789')";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The same, by a script whose text differs each time, as an answer naming its call's
// callback does: the engine cannot reuse an earlier compilation of it.
void onMessageByUniqueScript(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  static unsigned long count = 0;
  std::string script = "window.__benchAnswer('0123456789', " + std::to_string(++count) + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Answers N bytes, in a script made as the client makes its answers of bytes by script: their
// base64 handed to the page's decoder (the bridge's own, in the client; the page's copy of it
// here).
void onBytesMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const size_t n = size_t(jsc_value_to_double(value));
  if (blob.size() < n) blob.assign(n, '\x5a');
  // Its text differs each time, as an answer naming its call's callback does.
  static unsigned long count = 0;
  std::string script = "window.__benchAnswer(";
  hlasivo::appendByteArrayValue(script, std::string_view(blob).substr(0, n), "window.__benchBytesFromBase64");
  script += ", " + std::to_string(++count) + ")";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text ? text : "");
  g_free(text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string url = argument(argc, argv, "--url");
  const std::string certPath = argument(argc, argv, "--cert");
  const std::string host = argument(argc, argv, "--host");
  logo = readFile(argument(argc, argv, "--logo"));
  if (url.empty()) {
    std::fputs("usage: hlasivo_bench_bare --url URL --cert PEM --host HOST --logo PNG\n", stderr);
    return 2;
  }
  pageOrigin = url.substr(0, url.find('/', url.find("://") + 3));

  // The profile as the client keeps it: on disk in the user's data and cache folders.
  std::string data = std::string(g_get_user_data_dir()) + "/hlasivo-bench-bare";
  std::string cache = std::string(g_get_user_cache_dir()) + "/hlasivo-bench-bare";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  const gchar* languages[] = {"en-US", "en", nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "ipc", onIpc, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "hlasivo", onAsset, nullptr, nullptr);
  for (const char* scheme : {"ipc", "hlasivo"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (!certPath.empty()) {
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(certPath.c_str(), nullptr);
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
      g_object_unref(certificate);
    }
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);

  webkit_user_content_manager_register_script_message_handler(content, "benchEval");
  webkit_user_content_manager_register_script_message_handler(content, "benchBytes");
  webkit_user_content_manager_register_script_message_handler_in_world(content, "benchIso", "bench-relay");
  webkit_user_content_manager_register_script_message_handler_in_world(content, "benchIsoUnique", "bench-relay");
  g_signal_connect(content, "script-message-with-reply-received::benchIsoReply", G_CALLBACK(onMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchIsoReply", "bench-relay");
  for (auto [source, world] :
       {std::pair<const char*, const char*>{kMainRelay, nullptr}, {kIsolatedRelay, "bench-relay"}}) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_media(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "website-policies", policies, nullptr));

  g_signal_connect(content, "script-message-received::benchEval", G_CALLBACK(onMessageByScript), view);
  g_signal_connect(content, "script-message-received::benchBytes", G_CALLBACK(onBytesMessage), view);
  g_signal_connect(content, "script-message-received::benchIso", G_CALLBACK(onMessageByScript), view);
  g_signal_connect(content, "script-message-received::benchIsoUnique", G_CALLBACK(onMessageByUniqueScript), view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
