#include "host/gtk/permission_prompt.h"

#include <string>

#include "host/gtk/gtk_webview.h"
#include "host/gtk/permission_store.h"
#include "host/gtk/texts.h"

namespace hlasivo::gtk {

namespace {

// What the page asks for, in words, and the kind its answer is kept under; empty for kinds
// that are not asked about (they stay refused, as the engine does by default).
struct Ask {
  const char* what = nullptr;
  std::string kind;
};

Ask describe(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {texts::askDisplay, "display"};
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return {texts::askMicrophoneAndCamera, "microphone+camera"};
    if (video) return {texts::askCamera, "camera"};
    return {texts::askMicrophone, "microphone"};
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {texts::askNotifications, "notifications"};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {texts::askDeviceInfo, "device-info"};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {texts::askGeolocation, "geolocation"};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {texts::askClipboard, "clipboard"};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {texts::askPointerLock, "pointer-lock"};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {texts::askMediaKeys, "media-keys"};
  return {};
}

// The answers of the view's profile: kept in its data folder, or for the run alone when the
// profile keeps nothing (private mode).
PermissionStore& storeOf(WebKitWebView* view) {
  WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
  const char* folder = manager && !webkit_website_data_manager_is_ephemeral(manager)
                           ? webkit_website_data_manager_get_base_data_directory(manager)
                           : nullptr;
  return PermissionStore::ofProfile(folder ? folder : "");
}

struct Pending {
  WebKitPermissionRequest* request;
  PermissionStore* store;
  std::string origin, kind;
  bool answered = false;
};

// An explicit answer is kept; Escape or a dialog closed without one refuses this request only.
void settle(Pending* pending, bool allow, bool remember) {
  if (pending->answered) return;
  pending->answered = true;
  if (remember) pending->store->remember(pending->origin, pending->kind, allow);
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
  // The origin that asks: the engine names no frame for a permission request, so it is the
  // document the view shows.
  std::string origin = documentOrigin(view);
  PermissionStore& store = storeOf(view);
  if (auto known = store.answer(origin, ask.kind)) {
    if (*known)
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  GtkWidget* dialog = gtk_message_dialog_new(parentWindow ? GTK_WINDOW(parentWindow) : nullptr,
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, texts::permissionQuestion,
                                             origin.empty() ? texts::permissionThisPage : origin.c_str(), ask.what);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts::permissionRemembered);
  gtk_window_set_title(GTK_WINDOW(dialog), texts::permissionTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts::permissionBlock, GTK_RESPONSE_REJECT, texts::permissionAllow,
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);

  auto* pending = new Pending{WEBKIT_PERMISSION_REQUEST(g_object_ref(request)), &store, origin, ask.kind};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     settle(static_cast<Pending*>(data), response == GTK_RESPONSE_ACCEPT,
                            response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT);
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
