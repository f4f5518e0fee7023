/*
 * Shows page notifications and download notices as GNotifications and brings clicks on them back
 * through two GActions on the application. A page's notification enters at onShow, is sent by show
 * and recorded in shown_ under its WebKit id; the id travels as the action's target, so clicked
 * can find the record again. Records end only in forget, whether the page closed the notification,
 * its id came again or this object ends. For downloads only the folder of a finished one is kept.
 */
#include "host/gtk/desktop_notifications.h"

#include <string>

#include "config/program_config.h"
#include "host/gtk/gtk_webview.h"
#include "host/gtk/gtk_window.h"
#include "host/gtk/texts.h"

namespace hlasivo::gtk {

namespace {

constexpr const char* kClickAction = "web-notification-clicked";
constexpr const char* kOpenFolderAction = "open-download-folder";

// Page ids and download numbers are counted separately and may coincide; the prefixes keep web-7
// and download-7 from replacing each other.
std::string notificationKey(guint64 id) { return "web-" + std::to_string(id); }

}  // namespace

// Both actions take a uint64, which must match the "t" targets set in show and download, as the
// handlers read the parameter unchecked. The handlers hold this as a raw pointer, so the
// destructor has to disconnect them.
DesktopNotifications::DesktopNotifications(GApplication* application) : application_(application) {
  clickAction_ = g_simple_action_new(kClickAction, G_VARIANT_TYPE_UINT64);
  g_signal_connect(clickAction_, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                     static_cast<DesktopNotifications*>(self)->clicked(g_variant_get_uint64(parameter));
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(clickAction_));
  // By the download's number, not by a path: the folder is the one the shell saved into.
  openFolderAction_ = g_simple_action_new(kOpenFolderAction, G_VARIANT_TYPE_UINT64);
  g_signal_connect(openFolderAction_, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                     auto* notifications = static_cast<DesktopNotifications*>(self);
                     auto it = notifications->downloadFolders_.find(g_variant_get_uint64(parameter));
                     if (it == notifications->downloadFolders_.end()) return;
                     gchar* uri = g_filename_to_uri(it->second.c_str(), nullptr, nullptr);
                     if (uri) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
                     g_free(uri);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(openFolderAction_));
}

void DesktopNotifications::download(guint64 id, Download state, const std::string& name, const std::string& folder) {
  const char* format = state == Download::Started    ? texts::downloadStarted
                       : state == Download::Finished ? texts::downloadFinished
                                                     : texts::downloadFailed;
  gchar* title = g_strdup_printf(format, name.c_str());
  GNotification* notice = g_notification_new(title);
  g_free(title);
  gchar* body = g_strdup_printf(texts::downloadFolder, folder.c_str());
  g_notification_set_body(notice, body);
  g_free(body);
  GIcon* icon = g_themed_icon_new(kApplicationIdentifier);
  g_notification_set_icon(notice, icon);
  g_object_unref(icon);
  // The folder is recorded before the notice is sent, so it is there by the time the button can be
  // pressed.
  if (state == Download::Finished) {
    downloadFolders_[id] = folder;
    g_notification_add_button_with_target(notice, texts::downloadOpenFolder,
                                          (std::string("app.") + kOpenFolderAction).c_str(), "t", id);
  }
  g_application_send_notification(application_, ("download-" + std::to_string(id)).c_str(), notice);
  g_object_unref(notice);
}

// The application must still be alive here, since withdrawing and removing actions go through it.
// Each forget erases one entry, which ends the loop.
DesktopNotifications::~DesktopNotifications() {
  while (!shown_.empty()) forget(shown_.begin()->first, true);
  g_action_map_remove_action(G_ACTION_MAP(application_), kClickAction);
  g_action_map_remove_action(G_ACTION_MAP(application_), kOpenFolderAction);
  g_signal_handlers_disconnect_by_data(clickAction_, this);
  g_signal_handlers_disconnect_by_data(openFolderAction_, this);
  g_object_unref(clickAction_);
  g_object_unref(openFolderAction_);
}

gboolean DesktopNotifications::onShow(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  static_cast<DesktopNotifications*>(self)->show(view, notification);
  // TRUE tells WebKit the notification is handled, so it shows none of its own.
  return TRUE;
}

void DesktopNotifications::show(WebKitWebView* view, WebKitNotification* notification) {
  const guint64 id = webkit_notification_get_id(notification);
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  GNotification* shown = g_notification_new(title && *title ? title : "Hlasivo");
  if (body && *body) g_notification_set_body(shown, body);
  GIcon* icon = g_themed_icon_new(kApplicationIdentifier);
  g_notification_set_icon(shown, icon);
  g_object_unref(icon);
  g_notification_set_default_action_and_target(shown, (std::string("app.") + kClickAction).c_str(), "t", id);
  // Sent to the service on the bus now, whichever that is.
  g_application_send_notification(application_, notificationKey(id).c_str(), shown);
  g_object_unref(shown);
  // Done after sending and without withdrawing: the new notice already took the old one's place
  // under the same key, and a withdrawal would remove it.
  if (shown_.count(id)) forget(id, false);
  shown_[id] = Shown{WEBKIT_NOTIFICATION(g_object_ref(notification)), view};
  // GLib nulls this field when the view is destroyed. The address stays valid because std::map
  // nodes do not move while other entries come and go.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&shown_[id].view));
  // The page closed it: it goes from the desktop too.
  g_signal_connect(notification, "closed", G_CALLBACK(+[](WebKitNotification* n, gpointer self) {
                     static_cast<DesktopNotifications*>(self)->forget(webkit_notification_get_id(n), true);
                   }),
                   this);
}

void DesktopNotifications::clicked(guint64 id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  // Its page's window first, as the tray's open reveals it; then the page hears the click.
  if (it->second.view) {
    auto* webview = static_cast<GtkNativeWebview*>(g_object_get_data(G_OBJECT(it->second.view), "hlasivo-webview"));
    if (webview) webview->window().reveal();
  }
  // The page may close the notification in answer to the click, and forget then drops the record
  // and its reference; this extra one keeps the object alive through the call.
  WebKitNotification* notification = WEBKIT_NOTIFICATION(g_object_ref(it->second.notification));
  webkit_notification_clicked(notification);
  g_object_unref(notification);
}

void DesktopNotifications::forget(guint64 id, bool withdraw) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  if (withdraw) g_application_withdraw_notification(application_, notificationKey(id).c_str());
  // Must precede the erase, or the view's end would write null into a freed map node. If the view
  // is already gone, the field is null and nothing is registered.
  if (it->second.view)
    g_object_remove_weak_pointer(G_OBJECT(it->second.view), reinterpret_cast<gpointer*>(&it->second.view));
  g_signal_handlers_disconnect_by_data(it->second.notification, this);
  g_object_unref(it->second.notification);
  shown_.erase(it);
}

}  // namespace hlasivo::gtk
