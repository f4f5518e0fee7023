/*
 * Turns WebKit's permission requests into a yes-or-no question and carries the answer back to the
 * engine. askPermission sorts a request by kind, refuses kinds it has no words for, reuses a
 * remembered answer where there is one, and otherwise opens a dialog and returns before the user
 * has chosen. From then on a heap-allocated Pending ties the request to the dialog's two signal
 * handlers: "response" settles it, "destroy" refuses it if it is still open and frees it.
 */
#include "host/gtk/permission_prompt.h"

#include <map>
#include <string>

namespace hlasivo::gtk {

namespace {

// What the page asks for, in words, and a key for remembering the answer; empty for kinds
// that are not asked about (they stay refused, as the engine does by default).
struct Ask {
  // Completes the dialog's question after "Allow ... to"; it is not part of the key, so rewording
  // it leaves remembered answers valid.
  std::string what;
  std::string kind;
};

Ask describe(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture also arrives as a user media request, so it is told apart before the audio
    // and video flags are read.
    if (webkit_user_media_permission_is_for_display_device(media)) return {"share your screen", "display"};
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    // Both devices together are a kind of their own: an answer remembered for "microphone" does
    // not settle a later request for both.
    if (audio && video) return {"use your microphone and camera", "microphone+camera"};
    if (video) return {"use your camera", "camera"};
    return {"use your microphone", "microphone"};
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {"show notifications", "notifications"};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
    return {"see the names of your microphones and cameras", "device-info"};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {"know your location", "geolocation"};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {"read your clipboard", "clipboard"};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {"take over the mouse pointer", "pointer-lock"};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {"play protected content", "media-keys"};
  return {};
}

std::string originOf(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return "this page";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  gchar* text = webkit_security_origin_to_string(origin);
  // Without a textual origin the full address stands in, so the question still names something.
  std::string result = text ? text : uri;
  g_free(text);
  webkit_security_origin_unref(origin);
  return result;
}

// The user's answers for this run, by origin and kind.
std::map<std::string, bool>& answers() {
  // Held in memory only. A missing key means the user has not yet decided, which differs from a
  // stored false.
  static std::map<std::string, bool> remembered;
  return remembered;
}

// Owned by the dialog's handlers: created with a reference to the request, deleted when the dialog
// is destroyed.
struct Pending {
  WebKitPermissionRequest* request;
  std::string key;
  bool answered = false;
};

// An explicit answer is remembered; a dialog closed without one refuses this request only.
void settle(Pending* pending, bool allow, bool remember) {
  if (pending->answered) return;
  pending->answered = true;
  if (remember) answers()[pending->key] = allow;
  if (allow)
    webkit_permission_request_allow(pending->request);
  else
    webkit_permission_request_deny(pending->request);
}

}  // namespace

gboolean askPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer parentWindow) {
  Ask ask = describe(request);
  if (ask.kind.empty()) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  std::string origin = originOf(view);
  std::string key = origin + "\n" + ask.kind;
  if (auto it = answers().find(key); it != answers().end()) {
    if (it->second)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  GtkWidget* dialog =
      gtk_message_dialog_new(parentWindow ? GTK_WINDOW(parentWindow) : nullptr,
                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "Allow %s to %s?", origin.c_str(), ask.what.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Permission request");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Block", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter at once therefore blocks.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);

  // The answer comes after this function has returned, so the request needs a reference of its
  // own; the destroy handler drops it.
  auto* pending = new Pending{WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), key};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     settle(static_cast<Pending*>(data), response == GTK_RESPONSE_ACCEPT,
                            response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT);
                     // Runs the destroy handler below, which deletes the Pending; `data` must not
                     // be touched after this line.
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   pending);
  // Gone with its window before an answer: refused, and asked again next time.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     if (!pending->answered) {
                       pending->answered = true;
                       webkit_permission_request_deny(pending->request);
                     }
                     g_object_unref(pending->request);
                     delete pending;
                   }),
                   pending);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace hlasivo::gtk
