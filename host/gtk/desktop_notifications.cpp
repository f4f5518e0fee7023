#include "host/gtk/desktop_notifications.h"

#include <string>

#include "config/program_config.h"
#include "host/gtk/gtk_webview.h"
#include "host/gtk/gtk_window.h"

namespace hlasivo::gtk {

namespace {

constexpr const char* kClickAction = "web-notification-clicked";

std::string notificationKey(guint64 id) { return "web-" + std::to_string(id); }

}  // namespace

DesktopNotifications::DesktopNotifications(GApplication* application) : application_(application) {
  clickAction_ = g_simple_action_new(kClickAction, G_VARIANT_TYPE_UINT64);
  g_signal_connect(clickAction_, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer self) {
                     static_cast<DesktopNotifications*>(self)->clicked(g_variant_get_uint64(parameter));
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(clickAction_));
}

DesktopNotifications::~DesktopNotifications() {
  while (!shown_.empty()) forget(shown_.begin()->first, true);
  g_action_map_remove_action(G_ACTION_MAP(application_), kClickAction);
  g_signal_handlers_disconnect_by_data(clickAction_, this);
  g_object_unref(clickAction_);
}

gboolean DesktopNotifications::onShow(WebKitWebView* view, WebKitNotification* notification, gpointer self) {
  static_cast<DesktopNotifications*>(self)->show(view, notification);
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
  if (shown_.count(id)) forget(id, false);
  shown_[id] = Shown{WEBKIT_NOTIFICATION(g_object_ref(notification)), view};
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
  WebKitNotification* notification = WEBKIT_NOTIFICATION(g_object_ref(it->second.notification));
  webkit_notification_clicked(notification);
  g_object_unref(notification);
}

void DesktopNotifications::forget(guint64 id, bool withdraw) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return;
  if (withdraw) g_application_withdraw_notification(application_, notificationKey(id).c_str());
  if (it->second.view)
    g_object_remove_weak_pointer(G_OBJECT(it->second.view), reinterpret_cast<gpointer*>(&it->second.view));
  g_signal_handlers_disconnect_by_data(it->second.notification, this);
  g_object_unref(it->second.notification);
  shown_.erase(it);
}

}  // namespace hlasivo::gtk
